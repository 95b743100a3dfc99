#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "core/bridge/page_calls.hpp"

namespace varlo::qt {

class AppWindow;

// The native end of one window's page bridge: the object "varlo" of the window's web channel. The page's bridge
// script (page_bridge.js) calls `invoke` and listens to the two signals; every value travels as JSON text.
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

 signals:
  // `ok` with the result's JSON text, or not `ok` with the failure's JSON value (a text or an error object).
  void answered(const QString& call_id, bool ok, const QString& value_json);
  // An event for this window's page, with its payload as JSON text.
  void event_pushed(const QString& event, const QString& payload_json);

 private:
  PageBridge(AppWindow& window, Route route);

  AppWindow& window_;  // the parent
  Route route_;
};

// The script the bridge injects: Qt's qwebchannel.js and page_bridge.js in one function.
QString page_bridge_script();

}  // namespace varlo::qt
