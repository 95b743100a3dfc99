#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/bridge/page_calls.hpp"

namespace varlo::qt {

class AppWindow;

// The native end of one window's page bridge: the object "varlo" of the window's web channel. The page's bridge
// script (page_bridge.js) writes its calls and its "events taken" to the two properties and listens to the two
// signals; every value travels as JSON text. The window's events go to the page in batches from the window's queue
// (core/bridge/page_event_queue.hpp), in order, and every answer leaves after the events that came before it.
//
// The page writes properties rather than calling slots: the channel answers every slot call with a message of its
// own, one more message to the page for each call, which the page has no use for. Writing a property sends nothing
// back. The properties read as empty, and their change signal, which the channel asks of every property, never comes.
class PageBridge final : public QObject {
  Q_OBJECT
  // One call of the page: [call id, command, arguments as JSON text]. Exactly one `answered` with the same id
  // follows, now or later.
  Q_PROPERTY(QStringList call READ no_call WRITE invoke NOTIFY unchanged)
  // Written (with any number) once the page has handed out the last batch of events, and once its document has
  // connected.
  Q_PROPERTY(int taken READ no_taken WRITE events_taken NOTIFY unchanged)
 public:
  // Where the window's invocations go, with the window's label and the calling page's address filled in.
  using Route = std::function<void(core::bridge::PageInvocation)>;

  // Publishes the bridge on the window's page: a web channel holding the bridge object and the bridge script,
  // injected into the main world at document creation. Call before the page loads; main thread.
  static void install(AppWindow& window, Route route);

 public slots:
  // The page shows its first screen.
  void shown();

 signals:
  // Never emitted: see the properties.
  void unchanged();
  // `ok` with the result's JSON text, or not `ok` with the failure's JSON value (a text or an error object).
  void answered(const QString& call_id, bool ok, const QString& value_json);
  // The events for this window's page since the last batch, in order: a JSON array of [event, payload] pairs.
  void events_pushed(const QString& batch_json);

 private:
  PageBridge(AppWindow& window, Route route);
  void invoke(const QStringList& call);
  void events_taken(int);
  QStringList no_call() const { return {}; }
  int no_taken() const { return 0; }
  // Sends the waiting events as a batch, when there are any and the page has taken the last.
  void send_events();
  void emit_events(std::optional<std::string> batch);

  AppWindow& window_;  // the parent
  Route route_;
};

// The script the bridge injects: Qt's qwebchannel.js and page_bridge.js in one function.
QString page_bridge_script();

}  // namespace varlo::qt
