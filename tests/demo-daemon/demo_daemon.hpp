#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "fake_daemon.hpp"

// A stateful stand-in for the Varlo daemon, built on the fake daemon's server: it holds sites of every kind and
// state, two API keys with their accounts and zones, settings, doctor checks, the local CA, cloudflared and the agent
// skills, answers every daemon method from that state, and pushes the events the real daemon would when it changes.
// It serves the app for a real run (scripts/run) and the end-to-end tests. It never logs what it receives.
//
// Three methods of its own serve the benchmarks, and nothing happens unless one is called:
// - varlo_demo_site_burst [site, count]: `count` changes of the site at once, its requests counting up by one each;
// - varlo_demo_site_flood [site, milliseconds]: for that long, every subscription is fed as fast as its connection's
//   socket takes items: events subscriptions get `log` events of the site (4 KiB messages) and changes of the site
//   in turn, log subscriptions that take the site's lines get 4 KiB lines. Answered once it ends, with what it sent;
// - varlo_demo_site_log_flood [site, count, bytes]: `count` `log` events of the site with messages of `bytes` bytes
//   each, fed to every events subscription as fast as its connection's socket takes them. Answered as the flood.
namespace varlo_test {

class DemoDaemon {
 public:
  struct Options {
    std::filesystem::path socket;
    // How long a site stays "starting" before it runs.
    std::chrono::milliseconds start_delay{1500};
    // How often each running site writes a log line; zero writes none.
    std::chrono::milliseconds log_interval{1000};
    // Called on the daemon's thread for each request, before it is answered.
    std::function<void(const Request&)> on_request;
    // Starts as on a first run: no sites and no API keys (the local CA is not trusted either way).
    bool empty = false;
  };

  explicit DemoDaemon(Options options);
  ~DemoDaemon();
  DemoDaemon(const DemoDaemon&) = delete;
  DemoDaemon& operator=(const DemoDaemon&) = delete;

  const std::filesystem::path& socket() const;
  // The server it answers through.
  FakeDaemon& server();

  // The daemon's inner state, named here only so that its source can reach it.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varlo_test
