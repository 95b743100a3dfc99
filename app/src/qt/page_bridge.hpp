#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "core/bridge/page_calls.hpp"

namespace varlo::qt {

class AppWindow;

// The native end of one window's page bridge: the object "varlo" of the window's web channel. The page's bridge
// script (page_bridge.js) calls `invoke` and `events_taken` and listens to the two signals; every value travels as
// JSON text. The window's events go to the page in batches from the window's queue
// (core/bridge/page_event_queue.hpp), in order, and every answer leaves after the events that came before it.
class PageBridge final : public QObject {
  Q_OBJECT
 public:
  // Where the window's invocations go, with the window's label and the calling page's address filled in.
  using Route = std::function<void(core::bridge::PageInvocation)>;

  // Publishes the bridge on the window's page: a web channel holding the bridge object and the bridge script,
  // injected into the main world at document creation. Call before the page loads; main thread.
  static void install(AppWindow& window, Route route);

 public slots:
  // One call of the page. Exactly one `answered` with the same id follows, now or later.
  void invoke(const QString& call_id, const QString& command, const QString& args_json);
  // The page has handed out the last batch of events, or its document has just connected.
  void events_taken();
  // The page shows its first screen.
  void shown();

 signals:
  // `ok` with the result's JSON text, or not `ok` with the failure's JSON value (a text or an error object).
  void answered(const QString& call_id, bool ok, const QString& value_json);
  // The events for this window's page since the last batch, in order: a JSON array of [event, payload] pairs.
  void events_pushed(const QString& batch_json);

 private:
  PageBridge(AppWindow& window, Route route);
  // Sends the waiting events as a batch, when there are any and the page has taken the last.
  void send_events();
  void emit_events(std::optional<std::string> batch);

  AppWindow& window_;  // the parent
  Route route_;
};

// The script the bridge injects: Qt's qwebchannel.js and page_bridge.js in one function.
QString page_bridge_script();

}  // namespace varlo::qt
