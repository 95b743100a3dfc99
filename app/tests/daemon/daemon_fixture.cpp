#include "daemon/daemon_fixture.hpp"

#include <algorithm>

#include "core/daemon/supervisor.hpp"
#include "core/log.hpp"
#include "varlo_rpc/client/endpoint.hpp"

namespace varlo::core::testing {

namespace fs = std::filesystem;

varlo_rpc::Site site(std::string id, varlo_rpc::SiteStatus status, bool enabled) {
  varlo_rpc::Site s;
  s.id = std::move(id);
  s.kind = varlo_rpc::SiteKind::Local;
  s.urls = {"https://" + s.id + ".local"};
  s.target = "http://127.0.0.1:3000";
  s.status = status;
  s.enabled = enabled;
  s.started_by = {varlo_rpc::ClientKind::Cli, std::nullopt};
  return s;
}

varlo_rpc::Event site_changed(varlo_rpc::Site site) {
  return {std::move(site)};
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    lines_.push_back(std::string(level.begin(), level.end()) + ' ' +
                     std::string(msg.payload.begin(), msg.payload.end()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

LogCapture::LogCapture(std::string_view target) : logger_(log::target(target)), sink_(std::make_shared<Sink>()) {
  logger_->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  std::erase(logger_->sinks(), sink_);
}

std::vector<std::string> LogCapture::lines() const {
  return sink_->lines();
}

DaemonTest::DaemonTest() : daemon_log(log::DAEMON_TARGET), work_(io_.get_executor()) {
  fake.mount_page_events();
  home.set_env("USERNAME", "dev");
  fs::create_directories(home.root() / "run");
  fake.create_tray_icon();
  for (int i = 0; i < 2; ++i)
    workers_.emplace_back([this] { io_.run(); });
}

DaemonTest::~DaemonTest() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_)
    worker.join();
  daemon->set_client(nullptr);
}

fs::path DaemonTest::socket_path() const {
  return varlo_rpc::local_socket_name(varlo_rpc::socket_name()).value();
}

varlo_test::FakeDaemon& DaemonTest::start_fake_daemon(varlo_test::Handshake handshake) {
  fake_daemon_.reset();  // its socket file goes with it
  varlo_test::FakeDaemon::Options options;
  options.socket = socket_path();
  options.handshake = handshake;
  fake_daemon_ = std::make_unique<varlo_test::FakeDaemon>(std::move(options));
  return *fake_daemon_;
}

std::expected<daemon::ClientHandle, varlo_rpc::TunnelError> DaemonTest::connect() {
  return run([] { return daemon::connect_daemon({varlo_rpc::ClientKind::Desktop, std::nullopt}); });
}

bool DaemonTest::trace_has(std::string_view text, std::size_t count) const {
  auto entries = fake.trace.entries();
  return static_cast<std::size_t>(std::ranges::count_if(
             entries, [&](const std::string& line) { return line.find(text) != std::string::npos; })) >= count;
}

}  // namespace varlo::core::testing
