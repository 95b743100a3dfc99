#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QUrl>
#include <QWidget>

#include "core/bridge/page_event_queue.hpp"
#include "core/shell/window_events.hpp"
#include "varlo_config/app_config.hpp"

class QWebEngineProfile;
class QWebEngineView;

namespace varlo::qt {

class AppPage;

// One configured window: a top-level widget whose whole area is a web view showing the app's page at the window's
// route. Its close requests and focus changes go to the window-event hook first. The page loads on `load`, so what the
// page needs from its start (the bridge) is in place first; a main frame that ends anywhere but on the app's own page
// (a blank document, an error page) is taken back to the window's route. A window shown before its page was asked to
// load loads it then.
class AppWindow final : public QWidget {
  Q_OBJECT
 public:
  using EventHook = std::function<core::shell::CloseDecision(std::string_view label, core::shell::WindowEvent)>;

  // `page_url` is the origin joined with the window's route.
  AppWindow(const config::WindowConfig& settings, QWebEngineProfile& profile, const QString& page_url, EventHook hook);

  const std::string& label() const { return label_; }
  QWebEngineView& view() const { return *view_; }
  AppPage& page() const { return *page_; }
  // Loads the window's page.
  void load();
  // Whether `load` was called.
  bool load_requested() const { return load_requested_; }
  // The events waiting for this window's page; set once by the windows that take the window in.
  const std::shared_ptr<core::bridge::PageEventQueue>& page_events() const { return page_events_; }
  void set_page_events(std::shared_ptr<core::bridge::PageEventQueue> events) { page_events_ = std::move(events); }

 signals:
  // Events wait for this window's page in `page_events` and a batch may go: the bridge to the page sends it.
  void page_events_waiting();
  // The page reports that it shows its first screen (through its bridge).
  void page_shown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::string label_;
  QWebEngineView* view_;
  AppPage* page_;
  // How often in a row the page was taken back to its route without loading it.
  static constexpr int MAX_RETURNS = 3;
  int returns_ = 0;
  bool load_requested_ = false;
  QUrl page_url_;
  EventHook hook_;
  std::shared_ptr<core::bridge::PageEventQueue> page_events_;
};

}  // namespace varlo::qt
