#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/facility_commands.hpp"
#include "core/bridge/page_calls.hpp"
#include "core/commands/app.hpp"
#include "core/desktop/autostart.hpp"
#include "core/shell/desktop_opener.hpp"
#include "qt/qt_app_control.hpp"
#include "qt/qt_notifier.hpp"
#include "qt/qt_platform_facilities.hpp"
#include "qt/qt_tray.hpp"
#include "qt/qt_windows.hpp"
#include "qt/scheme_handler.hpp"
#include "qt/single_instance_server.hpp"
#include "qt/window_state_keeper.hpp"

#include <QPointer>

class QApplication;
class QUrl;
class QWebEngineProfile;

namespace varlo::qt {

// The window shell on Qt: the application object, the two configured windows with their web views on the app's own
// scheme, the tray, notifications, the opener and the platform facilities. Start-up drives it on the main thread.
class QtAppBuilder final : public core::commands::AppBuilder {
 public:
  // Creates the application object; `argc` must outlive the builder.
  QtAppBuilder(int& argc, char** argv, const core::AppContext& context);
  ~QtAppBuilder() override;

  std::optional<int> add_facility(core::commands::Facility facility) override;
  core::shell::StateManager& state() override { return state_; }
  void set_command_handler(core::commands::CommandHandler handler) override { commands_ = std::move(handler); }
  void set_setup_hook(core::commands::SetupHook hook) override { setup_hook_ = std::move(hook); }
  void set_window_event_hook(core::commands::WindowEventHook hook) override { window_hook_ = std::move(hook); }
  std::expected<void, std::string> build(const core::AppContext& context,
                                         boost::asio::any_io_executor runtime) override;
  std::expected<int, std::string> run(core::commands::RunEventHandler handler) override;

  // What the page bridge reaches, main thread. The windows exist from `run` on; each window's web view is
  // `windows().find(label)->view()` and page events wait in its `page_events` queue.
  QtWindows& windows() { return windows_; }
  QWebEngineProfile* profile() const { return profile_.get(); }
  const core::commands::CommandHandler& command_handler() const { return commands_; }
  // The application handle, from `build` on.
  const core::commands::App* app() const { return app_ ? &*app_ : nullptr; }
  // The start-at-login entry, once its facility is registered and the app built.
  const core::desktop::Autostart* autostart() const { return autostart_ ? &*autostart_ : nullptr; }

 private:
  void create_windows();
  // Loads the pages of `windows` once the page of `first` shows its first screen (or failed to load, or did not tell
  // in time), or at once without a `first`. A window that starts hidden loads after the first one shown, so the page
  // a person sees first has the start to itself.
  static void load_after(AppWindow* first, std::vector<QPointer<AppWindow>> windows);
  void open_external_link(const QUrl& url);
  void restart_program();

  std::unique_ptr<QApplication> application_;  // first, so it goes last
  core::AppContext context_;
  std::vector<std::string> arguments_;
  core::shell::StateManager state_;
  core::shell::SteadyClock clock_;
  core::shell::PageFlow page_flow_{clock_};  // before the windows: their queues hold it
  core::shell::TrayAnchor tray_anchor_;
  QtTray tray_;
  QtNotifier notifier_;
  std::optional<core::shell::DesktopOpener> opener_;  // from `build` on: it reaps on the runtime
  QtAppControl app_control_;
  std::unique_ptr<PageSchemeHandler> scheme_handler_;
  std::unique_ptr<QWebEngineProfile> profile_;  // before the windows: their pages go first
  QtWindows windows_{page_flow_};
  QtPlatformFacilities platform_facilities_{
      [this](std::string_view label) -> QWidget* { return windows_.find(label); }};
  std::unique_ptr<SingleInstanceServer> single_instance_;
  std::optional<core::commands::WindowStateFacility> window_state_settings_;
  std::optional<WindowStateKeeper> window_state_;
  std::optional<core::commands::AutostartFacility> autostart_settings_;
  std::optional<core::desktop::Autostart> autostart_;
  core::commands::CommandHandler commands_;
  core::commands::SetupHook setup_hook_;
  core::commands::WindowEventHook window_hook_;
  core::commands::RunEventHandler run_event_;
  std::optional<core::commands::App> app_;
  // The page bridge's ends, from the windows' creation on.
  std::optional<core::bridge::FacilityCommands> facilities_;
  std::optional<core::bridge::PageCalls> page_calls_;
};

}  // namespace varlo::qt
