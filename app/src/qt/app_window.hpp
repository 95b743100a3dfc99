#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QWidget>

#include "core/shell/window_events.hpp"
#include "varlo_config/app_config.hpp"

class QWebEngineProfile;
class QWebEngineView;

namespace varlo::qt {

// One configured window: a top-level widget whose whole area is a web view showing the app's page at the window's
// route. Its close requests and focus losses go to the window-event hook first.
class AppWindow final : public QWidget {
  Q_OBJECT
 public:
  using EventHook = std::function<core::shell::CloseDecision(std::string_view label, core::shell::WindowEvent)>;

  // `page_url` is the origin joined with the window's route.
  AppWindow(const config::WindowConfig& settings, QWebEngineProfile& profile, const QString& page_url, EventHook hook);

  const std::string& label() const { return label_; }
  QWebEngineView& view() const { return *view_; }

 signals:
  // A page event for this window's page: its name and its payload as compact JSON text. The bridge to the page
  // delivers it.
  void page_event(const QString& event, const QString& payload_json);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::string label_;
  QWebEngineView* view_;
  EventHook hook_;
};

}  // namespace varlo::qt
