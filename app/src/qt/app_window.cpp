#include "qt/app_window.hpp"

#include <QCloseEvent>
#include <QColor>
#include <QPalette>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include "core/context/permission_gate.hpp"
#include "core/log.hpp"
#include "qt/app_page.hpp"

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
      page_(new AppPage(&profile, view_)),
      page_url_(page_url),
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
  // The configured background shows from the first frame, before and while the page loads: on the window itself and
  // as the web page's own background.
  const QColor background(settings.background_color.red, settings.background_color.green,
                          settings.background_color.blue, settings.background_color.alpha);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Base, background);
  setPalette(palette);
  setAutoFillBackground(true);
  view_->setPalette(palette);
  view_->setAutoFillBackground(true);
  page_->setBackgroundColor(background);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPage(page_);
  // The main frame belongs to the app's own page. Whatever ends it elsewhere (a blank document, an error page)
  // takes it back to the window's own route, so the bridge is never left with a document that is not the app's.
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& loading) {
    if (loading.status() != QWebEngineLoadingInfo::LoadSucceededStatus &&
        loading.status() != QWebEngineLoadingInfo::LoadFailedStatus)
      return;
    const bool own =
        !loading.isErrorPage() && core::is_app_page(loading.url().toString(QUrl::FullyEncoded).toStdString());
    if (own) {
      returns_ = 0;
      return;
    }
    // A route of our own that keeps failing is not loaded again and again.
    if (returns_ >= MAX_RETURNS) return;
    ++returns_;
    core::log::shell()->warn("the {} window left the app's page; it goes back to its own", label_);
    QMetaObject::invokeMethod(
        this, [this] { load(); }, Qt::QueuedConnection);
  });
}

void AppWindow::load() {
  load_requested_ = true;
  view_->setUrl(page_url_);
}

void AppWindow::showEvent(QShowEvent* event) {
  if (!load_requested_) load();
  QWidget::showEvent(event);
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (hook_ && hook_(label_, WindowEvent::close_requested) == CloseDecision::prevent)
    event->ignore();
  else
    event->accept();  // the widget is hidden, not destroyed
}

bool AppWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && hook_) hook_(label_, WindowEvent::focus_gained);
  if (event->type() == QEvent::WindowDeactivate && hook_) hook_(label_, WindowEvent::focus_lost);
  return QWidget::event(event);
}

}  // namespace varlo::qt
