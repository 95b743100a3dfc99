// Throughput of the protocol codec on the largest answers the daemon sends: a list of 10,000 sites (about 5 MB)
// and a list of 10,000 small records the size of a client identity. Our typed reader and writer are measured beside
// two DOM parsers of the same text, nlohmann-json and simdjson, and the ratios are printed at the end.
//
// Run the release build: build/release/bench/codec/bench_codec

#include <benchmark/benchmark.h>

#include <simdjson.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "varlo_rpc/types/client.hpp"
#include "varlo_rpc/types/site.hpp"

namespace {

using varlo_rpc::ClientInfo;
using varlo_rpc::ClientKind;
using varlo_rpc::Site;

// Length of each generated list; summarise prints it as the record count.
constexpr std::size_t RECORDS = 10'000;

// A fixed pseudo-random sequence, so every run measures the same text.
class Sequence {
 public:
  // One step of a linear congruential generator on wrapping 64-bit state; only the top 31 bits,
  // state >> 33, are returned.
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  // next() modulo n, so below(3) yields 0, 1 or 2.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // True for about `percent` draws in a hundred: chance(85) tests below(100) < 85.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  // Fixed seed; make_sites and make_clients each start their own Sequence, so both lists come out
  // the same whichever is built first.
  std::uint64_t state_ = 0x5eed;
};

const char* const WORDS[] = {"blog", "shop", "api", "docs", "admin", "staging", "preview", "grafana", "notes", "wiki"};

std::string word(Sequence& s) {
  return WORDS[s.below(std::size(WORDS))];
}

// Builds site i from the next draws of s; every choice consumes draws, so changing any step shifts
// every later site.
Site make_site(Sequence& s, std::size_t i) {
  Site site;
  // One of three kinds, each giving the id a different shape; only the domain kind carries an
  // account and a key.
  site.kind = static_cast<varlo_rpc::SiteKind>(s.below(3));
  std::string name = word(s) + "-" + std::to_string(i);
  switch (site.kind) {
    case varlo_rpc::SiteKind::Local:
      site.id = name + ".local";
      break;
    case varlo_rpc::SiteKind::Quick:
      site.id = "quick-" + std::to_string(s.next());
      break;
    case varlo_rpc::SiteKind::Domain:
      site.id = name + ".example.com";
      site.account = varlo_rpc::CloudflareAccountRef{"0123456789abcdef0123456789abcdef", "Acme Engineering Ltd"};
      site.key = "work-key-" + std::to_string(s.below(5));
      break;
  }
  // About 85% of sites get an address; the urls below use the id when it is absent.
  if (s.chance(85)) site.address = site.kind == varlo_rpc::SiteKind::Quick ? site.id + ".trycloudflare.com" : site.id;
  // One to three urls, the scheme alternating with the countdown: starting at n = 3 they are
  // https, http, https.
  for (std::uint64_t n = 1 + s.below(3); n > 0; --n)
    site.urls.push_back((n % 2 ? "https://" : "http://") + site.address.value_or(site.id) + "/" + word(s) + "/" +
                        word(s) + "/index.html");
  site.target = "http://127.0.0.1:" + std::to_string(3000 + s.below(6000));
  site.status = static_cast<varlo_rpc::SiteStatus>(s.below(6));
  site.enabled = s.chance(80);
  site.auto_start = s.chance(50);
  // Days stop at 28 so every generated month and day form a valid date.
  if (s.chance(70))
    site.started_at = varlo_rpc::json::UtcTimestamp::from_civil(2026, 1 + s.below(12), 1 + s.below(28), s.below(24),
                                                                s.below(60), s.below(60), s.below(1000) * 1'000'000);
  if (s.chance(25))
    site.problem =
        varlo_rpc::TunnelProblem{varlo_rpc::ErrorCode::OriginUnreachable,
                                 "Nothing answers on \"" + site.target + "\": connection refused (os error 111)",
                                 varlo_rpc::json::UtcTimestamp::from_civil(2026, 3, 1, 12, 0, 5)};
  site.started_by = s.chance(60) ? ClientInfo{ClientKind::Cli, "claude-code agent \xE2\x80\x94 session " + word(s)}
                                 : ClientInfo{ClientKind::Desktop, {}};
  // Each factor is below 2^31, so the product stays below 2^62 and never wraps.
  site.requests = s.next() * s.next();
  return site;
}

std::vector<Site> make_sites() {
  Sequence s;
  std::vector<Site> sites;
  sites.reserve(RECORDS);
  for (std::size_t i = 0; i < RECORDS; ++i)
    sites.push_back(make_site(s, i));
  return sites;
}

// Half the clients are CLI entries with a numbered name, the rest one of three kinds with no name.
std::vector<ClientInfo> make_clients() {
  Sequence s;
  std::vector<ClientInfo> clients;
  clients.reserve(RECORDS);
  for (std::size_t i = 0; i < RECORDS; ++i)
    clients.push_back(s.chance(50) ? ClientInfo{ClientKind::Cli, "agent-" + std::to_string(s.below(100000))}
                                   : ClientInfo{static_cast<ClientKind>(s.below(3)), {}});
  return clients;
}

// The text of one list, written by our writer and checked to read back to the same records.
template <class T>
const std::string& text_of(const std::vector<T>& records) {
  // One static per record type, built on the first call; later calls return that text whatever
  // list they pass. A list that does not read back equal aborts, so no benchmark measures
  // mismatched text.
  static const std::string text = [&] {
    std::string t = *varlo_rpc::json::to_json(records);
    auto back = varlo_rpc::json::from_json<std::vector<T>>(t);
    if (!back || *back != records) {
      std::fprintf(stderr, "the generated list does not read back: %s\n",
                   back ? "different records" : back.error().to_string().c_str());
      std::abort();
    }
    return t;
  }();
  return text;
}

// Built once on first use and shared by every benchmark and by the summary's byte counts.
const std::vector<Site>& sites() {
  static const std::vector<Site> list = make_sites();
  return list;
}

const std::vector<ClientInfo>& clients() {
  static const std::vector<ClientInfo> list = make_clients();
  return list;
}

// Picks the list for a record type; only Site and ClientInfo have a specialisation.
template <class T>
const std::vector<T>& records();
template <>
const std::vector<Site>& records<Site>() {
  return sites();
}
template <>
const std::vector<ClientInfo>& records<ClientInfo>() {
  return clients();
}

// Throughput counts the text's bytes once per iteration; a failed read marks the run errored, and
// Collecting drops errored runs.
template <class T>
void typed_read(benchmark::State& state) {
  const std::string& text = text_of(records<T>());
  for (auto _ : state) {
    auto list = varlo_rpc::json::from_json<std::vector<T>>(text);
    if (!list) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Counts the cached text's size per iteration, that text having come from this writer, so read and
// write rates share one byte count.
template <class T>
void typed_write(benchmark::State& state) {
  const std::vector<T>& list = records<T>();
  const std::size_t size = text_of(list).size();
  for (auto _ : state) {
    auto text = varlo_rpc::json::to_json(list);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

template <class T>
void nlohmann_dom(benchmark::State& state) {
  const std::string& text = text_of(records<T>());
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void simdjson_dom(benchmark::State& state) {
  // simdjson needs padded input; building it here keeps the copy out of the timed loop.
  const simdjson::padded_string text(text_of(records<T>()));
  simdjson::dom::parser parser;  // reused, as simdjson is meant to be used
  for (auto _ : state) {
    simdjson::dom::element dom;
    if (parser.parse(text).get(dom)) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Five repetitions each; the summary takes their medians, as a shared machine makes single runs noisy.
BENCHMARK(typed_read<Site>)->Name("sites/typed_read")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(typed_write<Site>)->Name("sites/typed_write")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(nlohmann_dom<Site>)->Name("sites/nlohmann_dom")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(simdjson_dom<Site>)->Name("sites/simdjson_dom")->Unit(benchmark::kMillisecond)->Repetitions(5);
// Client runs are displayed in microseconds, site runs in milliseconds; the unit changes only the
// table, not the bytes_per_second counter the summary uses.
BENCHMARK(typed_read<ClientInfo>)->Name("clients/typed_read")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(typed_write<ClientInfo>)->Name("clients/typed_write")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(nlohmann_dom<ClientInfo>)->Name("clients/nlohmann_dom")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(simdjson_dom<ClientInfo>)->Name("clients/simdjson_dom")->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Prints the usual table and keeps the median throughput of each benchmark's repetitions for the summary.
class Collecting : public benchmark::ConsoleReporter {
 public:
  // Stores each run's bytes_per_second in MB/s under its function name: an iteration run appends a
  // sample, a median aggregate replaces the list, and errored runs are skipped before the console
  // prints.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (run.error_occurred || it == run.counters.end()) continue;
      // With --benchmark_report_aggregates_only only the aggregates arrive; the median is taken from them.
      if (run.run_type == Run::RT_Iteration)
        samples_[run.run_name.function_name].push_back(it->second.value / 1e6);
      else if (run.aggregate_name == "median")
        samples_[run.run_name.function_name] = {it->second.value / 1e6};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Each sample list is copied, so sorting leaves samples_ untouched; five samples give index 2,
  // the middle one, and a lone median aggregate gives index 0.
  std::map<std::string, double> medians() const {
    std::map<std::string, double> out;
    for (auto [name, values] : samples_) {
      std::sort(values.begin(), values.end());
      out[name] = values[values.size() / 2];
    }
    return out;
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

// A missing benchmark reads as 0 so a filtered run skips the summary; the write rate alone is
// unchecked and can print as 0. Read at 300 MB/s over nlohmann at 150 MB/s prints 2.00x.
void summarise(const std::map<std::string, double>& mb, const std::string& list, std::size_t bytes) {
  auto at = [&](const std::string& what) {
    auto it = mb.find(list + "/" + what);
    return it == mb.end() ? 0.0 : it->second;
  };
  double read = at("typed_read"), write = at("typed_write"), nlohmann = at("nlohmann_dom"), simd = at("simdjson_dom");
  if (read == 0 || nlohmann == 0 || simd == 0) return;
  std::printf("\n%s (%zu records, %.2f MB):\n", list.c_str(), RECORDS, static_cast<double>(bytes) / 1e6);
  std::printf("  medians of 5 runs\n  typed read %8.1f MB/s   typed write %8.1f MB/s\n", read, write);
  std::printf("  nlohmann   %8.1f MB/s   simdjson    %8.1f MB/s\n", nlohmann, simd);
  std::printf("  typed read / nlohmann DOM = %.2fx (goal >= 1.5x)\n", read / nlohmann);
  std::printf("  simdjson DOM / typed read = %.2fx (goal <= 3x)\n", simd / read);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; any argument left over stops the program.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary runs only after every benchmark, reusing the cached texts for its sizes.
  const auto medians = reporter.medians();
  summarise(medians, "sites", text_of(sites()).size());
  summarise(medians, "clients", text_of(clients()).size());
  benchmark::Shutdown();
  return 0;
}
