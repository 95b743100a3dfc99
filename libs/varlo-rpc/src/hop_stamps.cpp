/*
 * Records named hops, each with a monotonic timestamp and a thread id, into a fixed-size buffer.
 * The stamps are written as tab-separated lines when the process exits. record_hops installs the
 * single recorder and the exit handler. record_hops_if_asked does so only when VARLO_BENCH_HOPS
 * names a folder.
 */
#include "varlo_rpc/hop_stamps.hpp"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace varlo_rpc::hops {

namespace detail {

struct Stamp {
  std::int64_t nanoseconds;
  long thread;
  const char* hop;
};

struct Recorder {
  std::filesystem::path path;
  std::unique_ptr<Stamp[]> stamps;
  std::size_t capacity;
  std::atomic<std::size_t> taken{0};
};

std::atomic<Recorder*> recorder{nullptr};

void record(Recorder& r, const char* hop) noexcept {
  // The clock Chromium's trace events use, so the page's marks line up with these.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The thread id is fetched once per thread and then reused.
  thread_local const long thread = syscall(SYS_gettid);
  // Each caller claims its own slot. Once the count passes capacity, further stamps are dropped
  // but the count keeps rising.
  std::size_t at = r.taken.fetch_add(1, std::memory_order_relaxed);
  if (at < r.capacity) r.stamps[at] = {std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec, thread, hop};
}

}  // namespace detail

namespace {

void write_at_exit() {
  // The exchange takes the recorder out, so its stamps are written at most once.
  detail::Recorder* r = detail::recorder.exchange(nullptr);
  if (!r) return;
  std::FILE* out = std::fopen(r->path.c_str(), "we");
  if (!out) return;
  // taken can exceed capacity after stamps were dropped, hence the min.
  std::size_t count = std::min(r->taken.load(), r->capacity);
  for (std::size_t i = 0; i < count; ++i) {
    const detail::Stamp& s = r->stamps[i];
    // Each line holds nanoseconds, thread id and hop name, separated by tabs.
    std::fprintf(out, "%lld\t%ld\t%s\n", static_cast<long long>(s.nanoseconds), s.thread, s.hop);
  }
  std::fclose(out);
}

}  // namespace

void record_hops(const std::filesystem::path& path, std::size_t capacity) {
  // A second call, with any path, leaves the first recorder in place.
  if (detail::recorder.load() != nullptr) return;
  detail::recorder.store(new detail::Recorder{path, std::make_unique<detail::Stamp[]>(capacity), capacity});
  std::atexit(write_at_exit);
}

void record_hops_if_asked(const char* name) {
  const char* folder = std::getenv("VARLO_BENCH_HOPS");
  // An unset or empty variable turns recording off. Otherwise the file is the folder joined with
  // name plus .tsv.
  if (folder && *folder) record_hops(std::filesystem::path(folder) / (std::string(name) + ".tsv"));
}

}  // namespace varlo_rpc::hops
