#pragma once

// What the benchmark programs share: driving a coroutine on the calling thread, and percentiles of timings.
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace varlo_bench {

using Clock = std::chrono::steady_clock;

// Runs `body` as a coroutine on `io`, driven by this thread (io_context::run_one), until it ends. The figures then
// hold the protocol work and the hops to the peer, not a worker pool's wake-ups.
template <class F>
void drive(boost::asio::io_context& io, F body) {
  bool done = false;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { co_await body(); }, [&](std::exception_ptr) { done = true; });
  while (!done)
    io.run_one();
}

inline double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

// The median and the 99th percentile of `samples` (sorted in place); zeros when there are none.
inline Percentiles percentiles(std::vector<double>& samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

}  // namespace varlo_bench
