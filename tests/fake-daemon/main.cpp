// The fake daemon as a program, for end-to-end tests: listens on the daemon's endpoint (or --socket), answers from
// the default script overlaid with --script (or $VARLO_FAKE_DAEMON_SCRIPT), appends each request to --record (or
// $VARLO_FAKE_DAEMON_RECORD) as one JSON line, and exits after answering varlo_shutdown or on SIGTERM / SIGINT.
// With --on-shutdown stay it keeps running after varlo_shutdown, as a daemon that takes the request and hangs.
// With --demo it is the demo daemon instead (demo_daemon.hpp), which answers from its own state (--record and
// --on-shutdown work as above; --script and --handshake do not apply); then --start-delay-ms (or
// $VARLO_DEMO_START_DELAY_MS, default 1500) is how long a site stays starting and
// --log-interval-ms (or $VARLO_DEMO_LOG_INTERVAL_MS, default 1000, 0 for none) how often running sites log, and
// --empty (or $VARLO_DEMO_EMPTY=1) starts it as on a first run, with no sites and no API keys.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "demo_daemon.hpp"
#include "fake_daemon.hpp"
#include "script.hpp"
#include "varlo_rpc/client/endpoint.hpp"
#include "varlo_rpc/hop_stamps.hpp"
#include "varlo_rpc/json/writer.hpp"

namespace {

struct Stop {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;

  void request() {
    std::lock_guard lock(mutex);
    requested = true;
    changed.notify_all();
  }
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::optional<std::chrono::milliseconds> milliseconds(const std::string& text) {
  try {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    if (used == text.size() && value >= 0) return std::chrono::milliseconds(value);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  varlo_rpc::hops::record_hops_if_asked("daemon");
  std::string socket, script_path = env_or("VARLO_FAKE_DAEMON_SCRIPT", ""),
                      record_path = env_or("VARLO_FAKE_DAEMON_RECORD", ""), handshake = "accept", on_shutdown = "exit",
                      start_delay = env_or("VARLO_DEMO_START_DELAY_MS", "1500"),
                      log_interval = env_or("VARLO_DEMO_LOG_INTERVAL_MS", "1000");
  bool demo = false, empty = env_or("VARLO_DEMO_EMPTY", "") == "1";
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--demo") {
      demo = true;
      continue;
    }
    if (flag == "--empty") {
      empty = true;
      continue;
    }
    if (i + 1 == argc) {
      std::cerr << "fake_daemon: " << flag << " needs a value\n";
      return 2;
    }
    ++i;
    if (flag == "--start-delay-ms")
      start_delay = argv[i];
    else if (flag == "--log-interval-ms")
      log_interval = argv[i];
    else if (flag == "--socket")
      socket = argv[i];
    else if (flag == "--script")
      script_path = argv[i];
    else if (flag == "--record")
      record_path = argv[i];
    else if (flag == "--handshake")
      handshake = argv[i];
    else if (flag == "--on-shutdown")
      on_shutdown = argv[i];
    else {
      std::cerr << "fake_daemon: unknown flag " << flag << "\n";
      return 2;
    }
  }
  if (socket.empty()) {
    auto path = varlo_rpc::local_socket_name(varlo_rpc::socket_name());
    if (!path) {
      std::cerr << "fake_daemon: no endpoint: " << path.error().message() << "\n";
      return 1;
    }
    socket = path->native();
  }

  auto script = varlo_test::default_script();
  if (!script_path.empty()) {
    auto text = read_file(script_path);
    auto extra = text ? varlo_test::read_script(*text) : std::unexpected("cannot read " + script_path);
    if (!extra) {
      std::cerr << "fake_daemon: bad script: " << extra.error() << "\n";
      return 2;
    }
    for (auto& [method, replies] : *extra)
      script[method] = std::move(replies);
  }

  // Signals are taken by one thread with sigwait, so none lands in the daemon's thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Stop stop;
  std::mutex record_mutex;
  std::ofstream record;
  if (!record_path.empty()) record.open(record_path, std::ios::app);

  std::filesystem::create_directories(std::filesystem::path(socket).parent_path());
  varlo_test::FakeDaemon::Options options;
  options.socket = socket;
  options.record = false;
  options.on_request = [&](const varlo_test::Request& request) {
    if (record.is_open()) {
      std::string line = R"({"connection":)" + std::to_string(request.connection) + R"(,"text":)";
      varlo_rpc::json::write_string(line, request.text);
      std::lock_guard lock(record_mutex);
      record << line << "}\n" << std::flush;
    }
    if (request.method == "varlo_shutdown" && on_shutdown == "exit") stop.request();
  };
  if (handshake == "silent") options.handshake = varlo_test::Handshake::silent;
  if (handshake == "reject") options.handshake = varlo_test::Handshake::reject;
  if (handshake == "close") options.handshake = varlo_test::Handshake::close;

  std::unique_ptr<varlo_test::DemoDaemon> demo_daemon;
  std::unique_ptr<varlo_test::FakeDaemon> fake_daemon;
  if (demo) {
    auto delay = milliseconds(start_delay), interval = milliseconds(log_interval);
    if (!delay || !interval) {
      std::cerr << "fake_daemon: a delay is a whole number of milliseconds\n";
      return 2;
    }
    demo_daemon = std::make_unique<varlo_test::DemoDaemon>(
        varlo_test::DemoDaemon::Options{socket, *delay, *interval, std::move(options.on_request), empty});
  } else {
    fake_daemon = std::make_unique<varlo_test::FakeDaemon>(std::move(options));
    for (auto& [method, replies] : script)
      for (auto& reply : replies)
        fake_daemon->script(method, std::move(reply));
  }
  varlo_test::FakeDaemon& daemon = demo ? demo_daemon->server() : *fake_daemon;

  std::thread waiter([&] {
    int received = 0;
    if (sigwait(&signals, &received) == 0) stop.request();
  });
  {
    std::unique_lock lock(stop.mutex);
    stop.changed.wait(lock, [&] { return stop.requested; });
  }
  // The shutdown's answer is already queued; the close goes out after it.
  daemon.close_connections();
  for (std::size_t i = 0; i < daemon.connections(); ++i)
    daemon.wait_for_disconnect(i);
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
