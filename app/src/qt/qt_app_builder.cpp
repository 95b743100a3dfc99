#include "qt/qt_app_builder.hpp"

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>

#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/registry/app_interface.hpp"
#include "qt/app_page.hpp"
#include "qt/main_thread.hpp"
#include "qt/page_bridge.hpp"
#include "qt/termination_signals.hpp"
#include "qt/window_icon.hpp"

namespace varlo::qt {

using namespace core::commands;
namespace fs = std::filesystem;

namespace {

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return spdlog::level::trace;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Warn:
      return spdlog::level::warn;
    case LogLevel::Error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

QString app_folder(QStandardPaths::StandardLocation base, std::string_view identifier) {
  return QStandardPaths::writableLocation(base) + "/" + to_qstring(identifier) + "/webview";
}

// How long after the first page has loaded the others wait for it to show its first screen.
constexpr std::chrono::milliseconds FIRST_SCREEN_WAIT{3000};

// The two windows show pages of the same site: with a renderer process per site they share one instead of each
// starting its own.
constexpr char ENGINE_SWITCHES[] = "--process-per-site";
constexpr char ENGINE_SWITCHES_VARIABLE[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Blocks of this size and more come straight from the system and go straight back when freed. glibc's own rule raises
// that threshold to the largest block freed (up to 32 MiB) and keeps later blocks below it in its heaps once freed:
// after a burst of daemon messages near their 10 MiB limit, the app and its web engine would hold a good part of
// their peak long after. Fixed at glibc's starting value, in this process and, through glibc's tunables, in the web
// engine's.
constexpr int LARGE_BLOCK = 128 * 1024;
constexpr char TUNABLES_VARIABLE[] = "GLIBC_TUNABLES";

// While it lives, the environment variable `name` holds the value given there followed by `addition` (after
// `separator` when there was one).
class EnvironmentAddition {
 public:
  EnvironmentAddition(const char* name, const QByteArray& addition, char separator)
      : name_(name), had_value_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {
    qputenv(name_, value_.isEmpty() ? addition : value_ + separator + addition);
  }
  ~EnvironmentAddition() {
    if (had_value_)
      qputenv(name_, value_);
    else
      qunsetenv(name_);
  }
  EnvironmentAddition(const EnvironmentAddition&) = delete;
  EnvironmentAddition& operator=(const EnvironmentAddition&) = delete;

 private:
  const char* name_;
  bool had_value_;
  QByteArray value_;
};

std::unique_ptr<QApplication> create_application(int& argc, char** argv, std::string_view identifier) {
  // The scheme, the shared GL contexts and the way the web views draw must be set before the application object exists.
  mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
  register_page_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The web views draw in software, and the web engine then composites in software as well. Each window drawn with
  // OpenGL costs a GL context of its own with its textures and frame buffers, more memory than its page takes; two
  // small windows of text and lists gain nothing from the GPU.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  auto application = std::make_unique<QApplication>(argc, argv);
  // Closing a window only hides it; the app ends by quitting.
  application->setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(to_qstring(identifier));
  return application;
}

}  // namespace

QtAppBuilder::QtAppBuilder(int& argc, char** argv, const core::AppContext& context)
    : application_(create_application(argc, argv, context.config.identity.identifier)),
      context_(context),
      arguments_(argv, argv + argc),
      notifier_(to_qstring(context.config.identity.product_name)),
      app_control_([this] {
        if (run_event_ && app_) run_event_(*app_, RunEvent::exit_requested);
      }) {}

QtAppBuilder::~QtAppBuilder() {
  // Actions queued by tasks that ended with the runtime must not run against what is going now.
  QCoreApplication::removePostedEvents(nullptr);
  windows_.clear();
}

std::optional<int> QtAppBuilder::add_facility(Facility facility) {
  if (auto* single = std::get_if<SingleInstanceFacility>(&facility)) {
    std::error_code ec;
    core::desktop::Handover handover{arguments_, fs::current_path(ec)};
    auto claimed = SingleInstanceServer::claim(context_.config.identity.identifier, handover,
                                               [this, on_second = single->on_second_instance](const auto& received) {
                                                 if (app_ && on_second) on_second(*app_, received.args, received.cwd);
                                               });
    if (auto* exit_code = std::get_if<int>(&claimed)) return *exit_code;
    single_instance_ = std::move(std::get<std::unique_ptr<SingleInstanceServer>>(claimed));
  } else if (auto* logging = std::get_if<LoggingFacility>(&facility)) {
    core::log::set_level(spdlog_level(logging->level));
  } else if (auto* window_state = std::get_if<WindowStateFacility>(&facility)) {
    window_state_settings_ = *window_state;
  } else if (auto* autostart = std::get_if<AutostartFacility>(&facility)) {
    autostart_settings_ = *autostart;
  }
  // The updater, clipboard, dialogs, file access, notifications, opener and positioner need nothing set up here:
  // the shell objects exist with the builder and the page reaches them through its commands.
  return std::nullopt;
}

std::expected<void, std::string> QtAppBuilder::build(const core::AppContext& context,
                                                     boost::asio::any_io_executor runtime) {
  context_ = context;
  opener_.emplace(runtime);
  app_.emplace(App{core::shell::Shell{tray_, windows_, notifier_, *opener_, app_control_, clock_,
                                      core::shell::POPOVER_HIDDEN_AT, tray_anchor_, state_, page_flow_},
                   state_, std::move(runtime)});

  // Windows without an icon of their own show the app's.
  if (auto icon = load_window_icon(context_.default_window_icon))
    QApplication::setWindowIcon(*icon);
  else
    core::log::shell()->warn("the app's window icon could not be loaded: {}", icon.error());

  const std::string_view identifier = context_.config.identity.identifier;
  scheme_handler_ = std::make_unique<PageSchemeHandler>(context_.assets);
  {
    // The web engine starts its processes with the first profile and reads its switches then; the programs the app
    // starts later inherit neither.
    const EnvironmentAddition switches(ENGINE_SWITCHES_VARIABLE, ENGINE_SWITCHES, ' ');
    const EnvironmentAddition tunables(TUNABLES_VARIABLE,
                                       "glibc.malloc.mmap_threshold=" + QByteArray::number(LARGE_BLOCK), ':');
    profile_ = std::make_unique<QWebEngineProfile>(to_qstring(identifier));
  }
  profile_->setPersistentStoragePath(app_folder(QStandardPaths::GenericDataLocation, identifier));
  profile_->setCachePath(app_folder(QStandardPaths::GenericCacheLocation, identifier));
  profile_->installUrlSchemeHandler(PAGE_SCHEME, scheme_handler_.get());

  if (window_state_settings_) {
    if (auto file = core::shell::window_state_path(identifier))
      window_state_.emplace(*file, window_state_settings_->excluded_windows);
    else
      core::log::shell()->warn("the window state is not kept: no configuration folder");
  }
  if (autostart_settings_) {
    auto program = core::desktop::running_login_program();
    auto entry = core::desktop::autostart_entry_path(identifier);
    if (entry && program)
      autostart_.emplace(std::string(context_.config.identity.product_name), *entry, *program,
                         autostart_settings_->arguments);
    else
      core::log::shell()->warn("starting at login is not available: {}", entry ? program.error() : entry.error());
  }
  return {};
}

void QtAppBuilder::create_windows() {
  facilities_.emplace(context_.permissions, windows_, *opener_, autostart(), platform_facilities_, app_->runtime,
                      core::registry::native_event_names());
  page_calls_.emplace(context_.permissions, *app_, commands_, *facilities_);
  AppWindow* first_shown = nullptr;
  std::vector<QPointer<AppWindow>> start_hidden;
  for (const config::WindowConfig& settings : context_.config.windows) {
    if (!settings.create) continue;
    const QString url = QString::fromStdString(core::page_url(context_, settings));
    auto window = std::make_unique<AppWindow>(
        settings, *profile_, url, [this](std::string_view label, core::shell::WindowEvent event) {
          return window_hook_ ? window_hook_(*app_, label, event) : core::shell::CloseDecision::allow;
        });
    PageBridge::install(*window, [this](core::bridge::PageInvocation call) { page_calls_->invoke(std::move(call)); });
    QObject::connect(&window->page(), &AppPage::external_link, [this](const QUrl& url) { open_external_link(url); });
    if (settings.visible) {
      window->load();
      if (!first_shown) first_shown = window.get();
    } else {
      start_hidden.emplace_back(window.get());
    }
    if (window_state_) window_state_->restore(*window);
    windows_.add(std::move(window));
    // Shown once the loop runs, in order with whatever the setup hook does to the window.
    if (settings.visible) windows_.show(settings.label);
  }
  if (window_state_ && window_state_->damaged()) window_state_->save(windows_.all());
  load_after(first_shown, std::move(start_hidden));
}

void QtAppBuilder::load_after(AppWindow* first, std::vector<QPointer<AppWindow>> windows) {
  // Once; a window that was shown meanwhile has loaded its page already.
  auto done = std::make_shared<bool>(false);
  auto load_all = [windows, done] {
    if (std::exchange(*done, true)) return;
    for (const QPointer<AppWindow>& window : windows)
      if (window && !window->load_requested()) window->load();
  };
  if (!first) {
    load_all();
    return;
  }
  // The pages share one renderer process, so the others wait until the first page shows its first screen. They wait
  // for the first page, not for its success: a page that fails to load, or loads but never tells, lets them load too.
  QObject::connect(first, &AppWindow::page_shown, first, load_all);
  QObject::connect(&first->page(), &QWebEnginePage::loadFinished, first, [first, load_all](bool ok) {
    if (ok)
      QTimer::singleShot(FIRST_SCREEN_WAIT, first, load_all);
    else
      load_all();
  });
}

void QtAppBuilder::open_external_link(const QUrl& url) {
  if (auto opened = opener_->open_url(url.toString(QUrl::FullyEncoded).toStdString()); !opened)
    core::log::shell()->warn("a link could not be opened: {}", opened.error());
}

std::expected<int, std::string> QtAppBuilder::run(RunEventHandler handler) {
  run_event_ = std::move(handler);
  create_windows();
  TerminationSignals termination([this] { app_control_.exit(0); });
  if (auto setup = setup_hook_(*app_); !setup) return std::unexpected(setup.error());

  int exit_code = application_->exec();

  // The exit: the facilities first, then the run-event handler, then the windows, and a restart last.
  if (window_state_) window_state_->save(windows_.all());
  run_event_(*app_, RunEvent::exit);
  windows_.clear();
  if (app_control_.restart_requested()) restart_program();
  return exit_code;
}

void QtAppBuilder::restart_program() {
  // The new process must find the single-instance lock free.
  if (single_instance_) single_instance_->release();
  // Started like every other program: it inherits none of this process's descriptors. This process ends next, and
  // the new one is then reaped by the system.
  const std::vector<std::string> arguments(arguments_.begin() + (arguments_.empty() ? 0 : 1), arguments_.end());
  const fs::path program = QCoreApplication::applicationFilePath().toStdString();
  if (auto started = core::spawn_quiet(program, arguments); !started)
    core::log::shell()->warn("could not start the app again: {}", started.error().message());
}

}  // namespace varlo::qt
