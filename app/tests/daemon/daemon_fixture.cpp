/*
 * Test helpers for the daemon tests. `site` and `site_changed` build the sites and events the
 * tests feed in, and `DaemonTest` sets up a shell with page events and a tray icon, a `USERNAME`
 * for the temporary home, and a log capture for the daemon target. The fixture can start a fake
 * daemon at the socket path the app would use for that home, connect to it as a desktop client,
 * and count matching lines in the shell's trace. Teardown stops the runtime's workers first and
 * only then clears the daemon's stored client.
 */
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

DaemonTest::DaemonTest() : daemon_log({log::DAEMON_TARGET}) {
  fake.mount_page_events();
  home.set_env("USERNAME", "dev");
  fake.create_tray_icon();
}

DaemonTest::~DaemonTest() {
  // This runs in the destructor body, so the workers stop before any member is destroyed, and
  // `set_client(nullptr)` drops the client while `runtime_` still exists.
  runtime_.stop();
  daemon->set_client(nullptr);
}

fs::path DaemonTest::socket_path() const {
  // `value()` throws, failing the test, if no local socket name can be formed.
  return varlo_rpc::local_socket_name(varlo_rpc::socket_name()).value();
}

varlo_test::FakeDaemon& DaemonTest::start_fake_daemon(varlo_test::Handshake handshake) {
  // The old fake daemon is destroyed first, so its socket file is gone before the new one binds
  // the same path.
  fake_daemon_.reset();  // its socket file goes with it
  varlo_test::FakeDaemon::Options options;
  options.socket = socket_path();
  options.handshake = handshake;
  fake_daemon_ = std::make_unique<varlo_test::FakeDaemon>(std::move(options));
  return *fake_daemon_;
}

std::expected<daemon::ClientHandle, varlo_rpc::TunnelError> DaemonTest::connect() {
  // The connection is made on the runtime's workers through `run`, as a desktop client with no
  // further detail.
  return run([] { return daemon::connect_daemon({varlo_rpc::ClientKind::Desktop, std::nullopt}); });
}

// Counts lines, not occurrences: a line holding `text` twice counts once, so `count` 2 needs two
// separate lines.
bool DaemonTest::trace_has(std::string_view text, std::size_t count) const {
  auto entries = fake.trace.entries();
  return static_cast<std::size_t>(std::ranges::count_if(
             entries, [&](const std::string& line) { return line.find(text) != std::string::npos; })) >= count;
}

}  // namespace varlo::core::testing
