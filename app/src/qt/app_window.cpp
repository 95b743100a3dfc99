#include "qt/app_window.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace varlo::qt {

using core::shell::CloseDecision;
using core::shell::WindowEvent;

namespace {

Qt::WindowFlags flags_for(const config::WindowConfig& settings) {
  Qt::WindowFlags flags = Qt::Window;
  // A tool window stays out of the taskbar and the window switcher.
  if (settings.skip_taskbar) flags = Qt::Tool;
  if (!settings.decorations) flags |= Qt::FramelessWindowHint;
  if (settings.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

}  // namespace

AppWindow::AppWindow(const config::WindowConfig& settings, QWebEngineProfile& profile, const QString& page_url,
                     EventHook hook)
    : QWidget(nullptr, flags_for(settings)),
      label_(settings.label),
      view_(new QWebEngineView(this)),
      hook_(std::move(hook)) {
  setWindowTitle(QString::fromUtf8(settings.title.data(), static_cast<qsizetype>(settings.title.size())));
  setObjectName(QString::fromStdString(label_));
  if (settings.resizable) {
    resize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
    if (settings.min_size)
      setMinimumSize(static_cast<int>(settings.min_size->width), static_cast<int>(settings.min_size->height));
  } else {
    setFixedSize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPage(new QWebEnginePage(&profile, view_));
  view_->setUrl(QUrl(page_url));
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (hook_ && hook_(label_, WindowEvent::close_requested) == CloseDecision::prevent)
    event->ignore();
  else
    event->accept();  // the widget is hidden, not destroyed
}

bool AppWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && hook_) hook_(label_, WindowEvent::focus_lost);
  return QWidget::event(event);
}

}  // namespace varlo::qt
