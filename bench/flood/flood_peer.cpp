// The daemon side of the flood benchmark: a second client of the demo daemon the app is connected to (found on the
// daemon's endpoint, as the app finds it) that asks it to flood every subscription with one site's events and log
// lines for a while, or to send `count` `log` events of `bytes` bytes each, and prints the demo daemon's answer, what
// it sent, as one line of JSON once the flood is over:
//   bench_flood_peer <site> <milliseconds>
//   bench_flood_peer <site> <count> <bytes>
// A failure prints "error <text>" and ends the program with status 1.
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "drive.hpp"
#include "peer.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  if (argc != 3 && argc != 4) {
    std::cout << "error usage: bench_flood_peer <site> <milliseconds> | <site> <count> <bytes>" << std::endl;
    return 1;
  }
  std::string site = argv[1], failure, answer;
  std::vector<std::uint32_t> numbers;
  for (int i = 2; i < argc; ++i) {
    try {
      numbers.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    } catch (const std::exception&) {
      std::cout << "error not a number: " << argv[i] << std::endl;
      return 1;
    }
  }
  const bool large = numbers.size() == 2;
  const std::string method = large ? "varlo_demo_site_log_flood" : "varlo_demo_site_flood";
  asio::io_context io;
  varlo_bench::drive(io, [&]() -> asio::awaitable<void> {
    varlo_rpc::DaemonClient client;
    if (auto failed = co_await varlo_bench::connect_peer(client); !failed.empty()) {
      failure = "cannot connect to the daemon: " + failed;
      co_return;
    }
    // Arguments are made before each co_await: GCC mishandles temporaries inside a co_await expression.
    auto params = large ? varlo_rpc::Params::of(site, numbers[0], numbers[1]) : varlo_rpc::Params::of(site, numbers[0]);
    auto flooded = co_await client.call<varlo_rpc::json::RawJson>(method, std::move(params));
    if (flooded)
      answer = flooded->text;
    else
      failure = method + ": " + flooded.error().display();
  });
  if (!failure.empty()) {
    std::cout << "error " << failure << std::endl;
    return 1;
  }
  std::cout << answer << std::endl;
  return 0;
}
