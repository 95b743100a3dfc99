// The daemon side of the page benchmark: a second client of the daemon the app is connected to (found on the
// daemon's endpoint, as the app finds it), taking one command per line on standard input and answering one line:
//   calls <method> <count>   <count> calls of <method> without parameters, one after another: "<p50 µs> <p99 µs>"
//   idle <method> <count>    the same as calls, with this program asleep for a millisecond before each call, as the
//                            app's threads and the daemon sleep between a person's calls: "<p50 µs> <p99 µs>"
//   hopped <method> <count>  the same through a client on a pool of two workers, each call started from this thread
//                            and its answer handed back to it, as a page's call crosses from the app's main thread
//                            to its runtime and back: "<p50 µs> <p99 µs>"
//   burst <site> <count>     asks the demo daemon for <count> changes of <site> and takes them from an events
//                            subscription of its own: "<requests of the last change> <ms until the last arrived>"
// A failure answers "error <text>" and ends the program with status 1. The first client runs on this thread alone.
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "drive.hpp"
#include "peer.hpp"
#include "varlo_rpc/client/daemon_client.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/site.hpp"

namespace {

namespace asio = boost::asio;
using varlo_bench::drive;

int fail(const std::string& text) {
  std::cout << "error " << text << std::endl;
  return 1;
}

void answer_percentiles(std::vector<double>& micros) {
  auto p = varlo_bench::percentiles(micros);
  std::cout << p.p50 << ' ' << p.p99 << std::endl;
}

// A client on a pool of two worker threads, called from another thread that waits for each answer.
class PooledClient {
 public:
  PooledClient() {
    for (auto& worker : workers_)
      worker = std::thread([this] { io_.run(); });
  }
  ~PooledClient() {
    run([this]() -> asio::awaitable<void> {
      client_ = {};
      co_return;
    });
    work_.reset();
    for (auto& worker : workers_)
      worker.join();
  }

  std::string connect() {
    std::string failure;
    run([&]() -> asio::awaitable<void> { failure = co_await varlo_bench::connect_peer(client_); });
    return failure;
  }

  std::string call(const std::string& method) {
    std::string failure;
    run([&]() -> asio::awaitable<void> {
      auto answer = co_await client_.call<varlo_rpc::json::RawJson>(method);
      if (!answer) failure = answer.error().display();
    });
    return failure;
  }

 private:
  // Starts `body` on the pool and waits on this thread until it has ended.
  template <class F>
  void run(F body) {
    bool done = false;
    asio::co_spawn(io_, body, [&](std::exception_ptr) {
      std::lock_guard lock(mutex_);
      done = true;
      ended_.notify_one();
    });
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done; });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread workers_[2];
  std::mutex mutex_;
  std::condition_variable ended_;
  varlo_rpc::DaemonClient client_;
};

}  // namespace

int main() {
  asio::io_context io;
  varlo_rpc::DaemonClient client;
  std::string failure;
  drive(io, [&]() -> asio::awaitable<void> { failure = co_await varlo_bench::connect_peer(client); });
  if (!failure.empty()) return fail("cannot connect to the daemon: " + failure);
  std::cout << "ready" << std::endl;

  std::unique_ptr<PooledClient> pooled;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, name;
    std::uint32_t count = 0;
    if (!(words >> command >> name >> count)) return fail("unreadable command: " + line);
    if (command == "calls" || command == "idle") {
      std::vector<double> micros;
      micros.reserve(count);
      const bool idle = command == "idle";
      drive(io, [&]() -> asio::awaitable<void> {
        for (std::uint32_t i = 0; i < count && failure.empty(); ++i) {
          if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          auto start = varlo_bench::Clock::now();
          auto answer = co_await client.call<varlo_rpc::json::RawJson>(name);
          micros.push_back(varlo_bench::micros_since(start));
          if (!answer) failure = answer.error().display();
        }
      });
      if (!failure.empty()) return fail(name + ": " + failure);
      answer_percentiles(micros);
    } else if (command == "hopped") {
      if (!pooled) {
        pooled = std::make_unique<PooledClient>();
        if (auto failed = pooled->connect(); !failed.empty()) return fail("cannot connect on the pool: " + failed);
      }
      std::vector<double> micros;
      micros.reserve(count);
      for (std::uint32_t i = 0; i < count && failure.empty(); ++i) {
        auto start = varlo_bench::Clock::now();
        failure = pooled->call(name);
        micros.push_back(varlo_bench::micros_since(start));
      }
      if (!failure.empty()) return fail(name + ": " + failure);
      answer_percentiles(micros);
    } else if (command == "burst") {
      std::uint64_t last = 0;
      double millis = 0;
      bool taken = false;
      std::optional<varlo_rpc::Subscription<varlo_rpc::Event>> events;
      drive(io, [&]() -> asio::awaitable<void> {
        auto subscribed = co_await client.subscribe_events();
        if (!subscribed) {
          failure = subscribed.error().display();
          co_return;
        }
        events = std::move(*subscribed);
        auto start = varlo_bench::Clock::now();
        // The changes are taken as they come, while the burst is asked for, as the app's relay takes them.
        asio::co_spawn(
            io,
            [&, start]() -> asio::awaitable<void> {
              for (std::uint32_t seen = 0; seen < count;) {
                auto item = co_await events->next();
                if (!item || !*item) {
                  failure = "the events ended after " + std::to_string(seen) + " changes";
                  co_return;
                }
                const auto* site = std::get_if<varlo_rpc::Site>(&(**item).payload);
                if (site && site->id == name) ++seen;
              }
              millis = varlo_bench::micros_since(start) / 1000;
            },
            [&](std::exception_ptr) { taken = true; });
        auto params = varlo_rpc::Params::of(name, count);
        auto site = co_await client.call<varlo_rpc::Site>("varlo_demo_site_burst", std::move(params));
        if (site)
          last = site->requests;
        else
          failure = site.error().display();
      });
      while (events && !taken && failure.empty())
        io.run_one();
      if (!failure.empty()) return fail("burst: " + failure);
      std::cout << last << ' ' << millis << std::endl;
    } else {
      return fail("unknown command: " + command);
    }
  }
  return 0;
}
