/*
 * Joins a window's web page to the native side: install puts a web channel holding one PageBridge,
 * named varlo, on the page and injects the bridge script at document creation. The page's calls
 * arrive as property writes into invoke, which passes them to the route with the window's label
 * and the page's address. The answer callback posts back to the main thread, sends waiting events
 * first and then emits answered. Events go out through send_events, which runs on the window's
 * page_events_waiting signal, after the page writes taken, or from a timer while the queue still
 * holds a gap.
 */
#include "qt/page_bridge.hpp"

#include <chrono>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "qt/app_page.hpp"
#include "qt/app_window.hpp"
#include "qt/main_thread.hpp"
#include "varlo_rpc/hop_stamps.hpp"

namespace varlo::qt {

namespace {

// A missing resource ends the program through qFatal, so no page ever gets a script with half the
// bridge.
QString resource_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("the bridge resource %s is missing", qUtf8Printable(path));
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString page_bridge_script() {
  // One function keeps QWebChannel and the bridge's own names out of the page's global scope.
  static const QString script = "(function () {\n" + resource_text(":/qtwebchannel/qwebchannel.js") + "\n" +
                                resource_text(":/bridge/page_bridge.js") + "\n})();\n";
  return script;
}

PageBridge::PageBridge(AppWindow& window, Route route) : QObject(&window), window_(window), route_(std::move(route)) {
  connect(&window, &AppWindow::page_events_waiting, this, &PageBridge::send_events);
}

void PageBridge::install(AppWindow& window, Route route) {
  QWebEnginePage& page = window.page();
  auto* channel = new QWebChannel(&page);
  channel->registerObject(QStringLiteral("varlo"), new PageBridge(window, std::move(route)));
  page.setWebChannel(channel, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("varlo-page-bridge"));
  script.setSourceCode(page_bridge_script());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

void PageBridge::invoke(const QStringList& call) {
  varlo_rpc::hops::stamp("bridge_slot");
  // The bridge script always writes three texts; anything else never came from it and has no id to answer.
  if (call.size() != 3) return;
  const QString& call_id = call[0];
  // Answers may come from a worker thread and after the window is gone; they reach the page on the main thread,
  // through this object while it lives.
  QPointer<PageBridge> self(this);
  auto answer = [self, call_id](core::commands::CommandAnswer outcome) {
    varlo_rpc::hops::stamp("post_main");
    post_to_main([self, call_id, outcome = std::move(outcome)] {
      varlo_rpc::hops::stamp("main_resumed");
      if (!self) return;
      // Events queued before the answer are emitted first, so the page sees them ahead of it.
      if (const auto& events = self->window_.page_events()) self->emit_events(events->send_now());
      varlo_rpc::hops::stamp("answer_emit");
      emit self->answered(call_id, outcome.ok, QString::fromStdString(outcome.json));
      varlo_rpc::hops::stamp("answer_emitted");
    });
  };
  route_({.window = window_.label(),
          .page_url = window_.page().url().toString(QUrl::FullyEncoded).toStdString(),
          .command = call[1].toStdString(),
          .args_json = call[2].toStdString(),
          .answer = std::move(answer)});
}

void PageBridge::events_taken(int) {
  const auto& events = window_.page_events();
  // The send is queued rather than called, so it runs from the event loop after this property
  // write has returned.
  if (events && events->taken()) QMetaObject::invokeMethod(this, &PageBridge::send_events, Qt::QueuedConnection);
}

void PageBridge::shown() {
  emit window_.page_shown();
}

void PageBridge::send_events() {
  const auto& events = window_.page_events();
  if (!events) return;
  if (auto batch = events->send()) {
    emit_events(std::move(batch));
  } else if (auto left = events->gap_left(); left > left.zero()) {
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), this, &PageBridge::send_events);
  }
}

void PageBridge::emit_events(std::optional<std::string> batch) {
  if (batch) emit events_pushed(QString::fromStdString(*batch));
}

}  // namespace varlo::qt
