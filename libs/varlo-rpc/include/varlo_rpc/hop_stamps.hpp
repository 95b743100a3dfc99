#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>

// Timestamps of a request's way through the programs (the page, the app's threads, the client, the daemon), taken
// for the page benchmark's table of hops. Off unless `record_hops` was called, as the app and the demo daemon do when
// the benchmark names a folder in VARLO_BENCH_HOPS: a stamp is then one load and a branch.
namespace varlo_rpc::hops {

namespace detail {
struct Recorder;
extern std::atomic<Recorder*> recorder;
void record(Recorder& recorder, const char* hop) noexcept;
}  // namespace detail

// Stamps `hop`, a string literal (only its address is kept until the stamps are written), with the monotonic clock
// and the calling thread.
inline void stamp(const char* hop) noexcept {
  if (auto* recorder = detail::recorder.load(std::memory_order_acquire)) detail::record(*recorder, hop);
}

// From now on keeps up to `capacity` stamps (later ones are dropped) and writes them to `path` when the program
// exits normally, one per line: "<CLOCK_MONOTONIC in nanoseconds>\t<thread id>\t<hop>". Call once, before the
// program's threads start.
void record_hops(const std::filesystem::path& path, std::size_t capacity = std::size_t{1} << 20);

// `record_hops` into `<folder>/<name>.tsv` when the environment variable VARLO_BENCH_HOPS names a folder.
void record_hops_if_asked(const char* name);

}  // namespace varlo_rpc::hops
