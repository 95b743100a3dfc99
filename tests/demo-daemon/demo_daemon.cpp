#include "demo_daemon.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "varlo_rpc/error.hpp"
#include "varlo_rpc/hop_stamps.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types.hpp"

namespace varlo_test {
namespace {

namespace asio = boost::asio;
namespace json = varlo_rpc::json;
namespace rpc = varlo_rpc;

// JSON-RPC's own error codes, and the one the daemon's failures travel under with a `TunnelError` as their data.
constexpr std::int64_t PARSE_ERROR = -32700;
constexpr std::int64_t INVALID_REQUEST = -32600;
constexpr std::int64_t METHOD_NOT_FOUND = -32601;
constexpr std::int64_t INVALID_PARAMS = -32602;
constexpr std::int64_t DAEMON_ERROR = -32000;

// The log keeps at most this many lines; `add_log` drops the oldest once it is full.
constexpr std::size_t LOG_HISTORY = 500;
// Ports `test_target` reports as answering; they match the ports `varlo_ports_listening` lists.
constexpr std::uint16_t LISTENING[] = {3000, 5173, 8080};

// Whole seconds since the epoch, with the sub-second part always zero.
json::UtcTimestamp now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0};
}

// Shifts `now()` back by whole minutes, so `minutes_ago(60 * 24 * 3)` is 4320 minutes, three days,
// earlier.
json::UtcTimestamp minutes_ago(std::int64_t minutes) {
  auto t = now();
  t.seconds -= minutes * 60;
  return t;
}

template <class T>
std::string to_text(const T& value) {
  // When a value cannot be written, the text `null` is used in its place.
  return json::to_json(value).value_or("null");
}

// A request whose parameters do not read as the method takes them.
struct InvalidParams {};

// The positional parameters of one request, each read on demand as the type the method takes.
class Args {
 public:
  // With no params at all, no elements are stored: every `get` then throws `InvalidParams`, and
  // every `optional` reads as absent.
  explicit Args(const std::optional<std::string>& params) {
    if (!params) return;
    auto content = json::parse_content(*params);
    // Only a JSON array of positional parameters is accepted. Anything else, including text that
    // does not parse, becomes an invalid-params error.
    if (!content || !content->as_array()) throw InvalidParams{};
    // Each element is stored as its own JSON text so that `get` can decode it later as whatever
    // type the handler asks for.
    for (const auto& element : *content->as_array())
      elements_.push_back(json::to_text(element));
  }

  template <class T>
  T get(std::size_t index) const {
    if (index >= elements_.size()) throw InvalidParams{};
    // A present element that does not decode as `T`, such as a string where a number is expected,
    // also reads as invalid params.
    auto value = json::from_json<T>(elements_[index]);
    if (!value) throw InvalidParams{};
    return std::move(*value);
  }

  // A parameter that may be left out: absent reads as null.
  template <class T>
  std::optional<T> optional(std::size_t index) const {
    if (index >= elements_.size()) return std::nullopt;
    // A present `null` decodes to `nullopt` here, but a present value of the wrong type still
    // throws through `get`.
    return get<std::optional<T>>(index);
  }

 private:
  std::vector<std::string> elements_;
};

// Daemon failures go out as a JSON-RPC error with code -32000 and the same message. Its data is
// the serialized `TunnelError`, which carries the specific `ErrorCode` and the optional hint.
Reply failure(rpc::ErrorCode code, std::string message, std::optional<std::string> hint = {}) {
  rpc::TunnelError error{code, message, std::move(hint), {}};
  return Reply::error(DAEMON_ERROR, std::move(message), to_text(error));
}

Reply not_found(const std::string& what) {
  return failure(rpc::ErrorCode::NotFound, what + " not found");
}

template <class T>
Reply result(const T& value) {
  return Reply::result(to_text(value));
}

// `started_by` value for anything started through this daemon's RPC; `site` marks seeded sites as
// started by `CLI` instead.
const rpc::ClientInfo DESKTOP{rpc::ClientKind::Desktop, std::nullopt};
const rpc::ClientInfo CLI{rpc::ClientKind::Cli, "varlo"};

// Builds a site that is enabled and auto-starting. Its address is its id, except for a quick site,
// which gets no address until it first runs.
rpc::Site site(std::string id, rpc::SiteKind kind, std::string target, rpc::SiteStatus status) {
  rpc::Site s;
  s.id = std::move(id);
  s.kind = kind;
  s.target = std::move(target);
  s.status = status;
  s.enabled = true;
  s.auto_start = true;
  s.started_by = CLI;
  // A quick site has no address here; `start`'s timer gives it one, and the seeded quick site has
  // one set by hand.
  if (kind != rpc::SiteKind::Quick) s.address = s.id;
  return s;
}

// Rebuilds the URL list from the address, so it must be called again after each address change.
void set_urls(rpc::Site& s) {
  s.urls.clear();
  if (!s.address) return;
  if (s.kind == rpc::SiteKind::Local) s.urls.push_back("http://" + *s.address);
  s.urls.push_back("https://" + *s.address);
}

rpc::CloudflareAccount personal_account() {
  return {"4f1c2a9e8b7d6c5a4f1c2a9e8b7d6c5a", "Sam's account", 2, 3, {}};
}

// A demo token beginning with this opens an account no demo key opens yet, with a domain of its own.
constexpr std::string_view STUDIO_TOKEN = "demo-studio";

rpc::CloudflareAccount studio_account() {
  return {"c0ffee00c0ffee00c0ffee00c0ffee00", "Studio North", 1, 0, {}};
}

rpc::CloudflareAccount work_account() {
  return {"9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d", "Acme Inc", 1, 1, {rpc::Permission::DnsEdit}};
}

rpc::CloudflareAccountRef ref(const rpc::CloudflareAccount& account) {
  return {account.id, account.name};
}

}  // namespace

// Everything the demo daemon holds. It is shared by the server thread, which calls `answer`, and
// the timer thread. Each helper below expects `mutex` to be held by its caller.
struct DemoDaemon::State {
  using Handler = Reply (*)(State&, const Args&);

  Options options;
  std::mutex mutex;  // guards everything below; taken by the server's thread and the timers' thread

  rpc::Settings settings;
  rpc::DoctorReport doctor;
  rpc::LocalCa local_ca;
  rpc::CloudflaredInfo cloudflared;
  std::vector<rpc::Site> sites;
  std::map<std::string, std::uint64_t> generations;  // per site: a start's transition applies only to its own start
  std::vector<rpc::ApiKey> keys;
  std::map<std::string, std::vector<rpc::Zone>> zones;  // by account id
  std::vector<rpc::AgentSkill> skills;
  std::deque<rpc::LogLine> log;
  std::vector<std::string> event_subscriptions;
  std::map<std::string, rpc::LogQuery> log_subscriptions;
  // One counter for every generated id, whatever the prefix, so `quick-demo-3` and `events-4`
  // never share a number.
  std::uint64_t next_id = 1;
  json::UtcTimestamp started_at = now();

  asio::io_context timers;
  // The work guard keeps `timers.run()` from returning while no timer is pending, for example when
  // the log interval is zero and no start is waiting.
  asio::executor_work_guard<asio::io_context::executor_type> work{timers.get_executor()};
  // Re-armed after every tick by `schedule_log_lines`. It is created in the constructor, after the
  // server exists.
  std::unique_ptr<asio::steady_timer> log_timer;
  std::thread timer_thread;
  // Created in the `DemoDaemon` constructor after `fill`. `add_log` checks for it, so log lines
  // written while seeding are kept but not pushed.
  std::unique_ptr<FakeDaemon> server;

  explicit State(Options o) : options(std::move(o)) { fill(); }

  // ---- the state the demo starts with ---------------------------------------------------------------------------

  void fill() {
    // Settings, doctor checks, CA and cloudflared data are fixed values that the matching handlers
    // return or change.
    settings = {true, false, std::nullopt, true, false};
    doctor.checks = {
        {rpc::CheckStatus::Ok, "Daemon running", std::nullopt},
        {rpc::CheckStatus::Ok, "cloudflared 2025.4.0 (managed)", std::nullopt},
        {rpc::CheckStatus::Warn, "Local CA not trusted",
         "Run `varlo ca trust` to open https://*.local without a warning"},
        {rpc::CheckStatus::Error, "Port 80 is taken by another program", "Stop it, or let Varlo use port 8080"},
    };
    local_ca = {true, false, "/home/demo/.varlo/ca/root.pem", 80, 443, "192.168.1.20"};
    cloudflared = {rpc::CloudflaredSource::Managed,
                   "/home/demo/.varlo/bin/cloudflared",
                   "2025.4.0",
                   "/usr/bin/cloudflared",
                   "2024.1.5",
                   false,
                   std::nullopt};

    // Zones are seeded for all three accounts. The studio account's zone is reached only once a
    // key added with a studio token makes `domains` list that account.
    auto personal = personal_account(), work = work_account();
    zones[personal.id] = {{"z-example-com", "example.com", personal.name, personal.id},
                          {"z-example-net", "example.net", personal.name, personal.id}};
    zones[work.id] = {{"z-acme-dev", "acme.dev", work.name, work.id}};
    auto studio = studio_account();
    zones[studio.id] = {{"z-studio-north-dev", "studio-north.dev", studio.name, studio.id}};
    // Two keys: one connected and one that still needs the DNS edit scope, which matches the
    // failed site below.
    keys = {{"personal", minutes_ago(60 * 24 * 30), {personal}, rpc::AccountHealth::Connected, {}},
            {"work", minutes_ago(60 * 24 * 3), {work}, rpc::AccountHealth::NeedsScope, {rpc::Permission::DnsEdit}}};

    auto running = site("myapp.local", rpc::SiteKind::Local, "3000", rpc::SiteStatus::Running);
    running.started_at = minutes_ago(42);
    running.requests = 1284;
    auto quick = site("quick-otter-42", rpc::SiteKind::Quick, "5173", rpc::SiteStatus::Running);
    quick.address = "quick-otter-42.trycloudflare.com";
    quick.started_at = minutes_ago(7);
    quick.started_by = {rpc::ClientKind::Cli, "claude-code"};
    quick.requests = 17;
    // This site starts as Starting. The constructor then runs it through `start`, so it turns
    // Running after the start delay.
    auto domain = site("api.example.com", rpc::SiteKind::Domain, "localhost:8080", rpc::SiteStatus::Starting);
    domain.account = ref(personal);
    domain.key = "personal";
    domain.started_at = now();
    auto failed = site("shop.acme.dev", rpc::SiteKind::Domain, "https://127.0.0.1:8443", rpc::SiteStatus::Failed);
    failed.account = ref(work);
    failed.key = "work";
    failed.problem = rpc::TunnelProblem{rpc::ErrorCode::MissingPermission,
                                        "The key \"work\" lacks Zone · DNS · Edit on acme.dev", std::nullopt};
    auto idle = site("blog.local", rpc::SiteKind::Local, "4000", rpc::SiteStatus::AppNotRunning);
    idle.started_at = minutes_ago(90);
    auto stopped = site("docs.local", rpc::SiteKind::Local, "8000", rpc::SiteStatus::Stopped);
    stopped.auto_start = false;
    auto disabled = site("old.example.net", rpc::SiteKind::Domain, "9000", rpc::SiteStatus::Stopped);
    disabled.account = ref(personal);
    disabled.key = "personal";
    disabled.enabled = false;
    disabled.auto_start = false;
    sites = {running, quick, domain, failed, idle, stopped, disabled};
    // An empty demo drops sites and keys but keeps zones, settings and skills. `domains` works
    // from keys, so it then answers an empty list.
    if (options.empty) {
      sites.clear();
      keys.clear();
    }
    // URLs are derived only after the quick site's address has been set by hand, so it gets its
    // https URL as well.
    for (auto& s : sites)
      set_urls(s);

    skills = {
        {rpc::SkillTarget::ClaudeCode, "Claude Code", rpc::SkillState::Installed,
         "/home/demo/.claude/skills/varlo/SKILL.md"},
        {rpc::SkillTarget::Codex, "Codex", rpc::SkillState::NotDetected, "/home/demo/.agents/skills/varlo/SKILL.md"},
        {rpc::SkillTarget::Cursor, "Cursor", rpc::SkillState::DetectedNotInstalled,
         "/home/demo/.cursor/skills/varlo/SKILL.md"},
        {rpc::SkillTarget::Moldry, "Moldry", rpc::SkillState::Outdated, "/home/demo/.moldry/skills/varlo/SKILL.md"}};

    // These seed lines are added before `server` exists, so they land in the history only and are
    // sent later through a log subscription's `tail`.
    for (const auto& s : sites)
      if (s.status == rpc::SiteStatus::Running) add_log(s.id, rpc::LogLevel::Info, "tunnel connected");
    add_log("daemon", rpc::LogLevel::Warn, "port 80 is taken; the proxy listens on 8080");
    // The shop site is missing when `options.empty` is set, so its error line is added only when
    // the site exists.
    if (find_site("shop.acme.dev"))
      add_log("shop.acme.dev", rpc::LogLevel::Error, "DNS record could not be created: missing permission");
  }

  // ---- helpers, called with the mutex held ------------------------------------------------------------------------

  rpc::Site* find_site(const std::string& id) {
    // The returned pointer lives only until `sites` next grows or shrinks, so a handler must not
    // keep it across `push_back` or `erase`.
    auto it = std::ranges::find(sites, id, &rpc::Site::id);
    return it == sites.end() ? nullptr : &*it;
  }

  rpc::ApiKey* find_key(const std::string& name) {
    auto it = std::ranges::find(keys, name, &rpc::ApiKey::name);
    return it == keys.end() ? nullptr : &*it;
  }

  // Appends the next shared counter value to the prefix, so `new_id("flood-")` with `next_id` at 7
  // gives `flood-7` and moves the counter to 8.
  std::string new_id(std::string_view prefix) { return std::string(prefix) + std::to_string(next_id++); }

  // Serializes once and pushes the same text to every event subscription. If the event cannot be
  // written, nobody is told.
  void push_event(rpc::Event event) {
    std::string text;
    if (!event.serialize(text)) return;
    for (const auto& id : event_subscriptions)
      server->push(id, {text});
  }

  // Each field set in the query narrows the match. The level is a minimum by the enum's order, so
  // lines below it are left out.
  static bool matches(const rpc::LogQuery& query, const rpc::LogLine& line) {
    if (query.source && line.source != *query.source) return false;
    if (query.level && line.level < *query.level) return false;
    if (query.contains && line.message.find(*query.contains) == std::string::npos) return false;
    return true;
  }

  std::vector<rpc::LogLine> query_log(const rpc::LogQuery& query) const {
    std::vector<rpc::LogLine> lines;
    for (const auto& line : log)
      if (matches(query, line)) lines.push_back(line);
    // `tail` keeps the newest matches. With 10 matching lines and a tail of 3, the first 7 are
    // erased and the last 3 remain in order.
    if (query.tail && lines.size() > *query.tail) lines.erase(lines.begin(), lines.end() - *query.tail);
    return lines;
  }

  void add_log(std::string source, rpc::LogLevel level, std::string message) {
    rpc::LogLine line{now(), level, std::move(source), std::move(message)};
    // Dropping the front before pushing keeps the history at 500 lines, oldest first.
    if (log.size() == LOG_HISTORY) log.pop_front();
    log.push_back(line);
    // While seeding there is no server yet, and the line is only stored.
    if (!server) return;
    std::string text = to_text(line);
    for (const auto& [id, query] : log_subscriptions)
      if (matches(query, line)) server->push(id, {text});
  }

  void site_changed(const rpc::Site& s) { push_event(rpc::Event{s}); }

  // What one flood has sent so far.
  struct Flooded {
    std::uint64_t events = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
  };
  static constexpr std::size_t FLOOD_MESSAGE = 4096;

  // The flood's next item for the subscription `id`: for an events subscription a `log` event of the site and a
  // change of the site (its requests counted up) in turn, for a log subscription that takes the site's lines a line;
  // none for any other. Lines carry a message of FLOOD_MESSAGE bytes.
  std::optional<std::string> flood_item(const std::string& site_id, const std::string& id, Flooded& sent) {
    std::string message = "GET /flood 200 (line " + std::to_string(sent.events + sent.lines + 1) + ") ";
    message.resize(FLOOD_MESSAGE, 'x');
    rpc::LogLine line{now(), rpc::LogLevel::Info, site_id, std::move(message)};
    std::string text;
    // Event subscriptions alternate by count: even counts send the log line as a `log` event, and
    // odd counts send a site change with `requests` one higher. With events at 0, 1, 2 the order
    // is log, change, log. If the site is gone, only log events are sent.
    if (std::ranges::find(event_subscriptions, id) != event_subscriptions.end()) {
      auto* s = find_site(site_id);
      bool change = s && sent.events % 2 == 1;
      if (change) ++s->requests;
      // A line that is not turned into an event is still built, which keeps the message numbering
      // the same for both kinds.
      if (!(change ? rpc::Event{*s} : rpc::Event{std::move(line)}).serialize(text)) return std::nullopt;
      ++sent.events;
    } else if (auto query = log_subscriptions.find(id);
               query != log_subscriptions.end() && matches(query->second, line)) {
      text = to_text(line);
      ++sent.lines;
    } else {
      return std::nullopt;
    }
    sent.bytes += text.size();
    return text;
  }

  // The large flood's next item for the subscription `id`: a `log` event of the site whose message has `bytes` bytes
  // for an events subscription, until `count` were sent; none otherwise.
  std::optional<std::string> large_log_item(const std::string& site_id, const std::string& id, std::uint32_t count,
                                            std::uint32_t bytes, Flooded& sent) {
    // Counting events stops the feed once `count` have gone out. Log subscriptions never get items
    // from this flood.
    if (sent.events >= count || std::ranges::find(event_subscriptions, id) == event_subscriptions.end())
      return std::nullopt;
    std::string message = "GET /flood 200 (line " + std::to_string(sent.events + 1) + ") ";
    message.resize(bytes, 'x');
    std::string text;
    if (!rpc::Event{rpc::LogLine{now(), rpc::LogLevel::Info, site_id, std::move(message)}}.serialize(text))
      return std::nullopt;
    ++sent.events;
    sent.bytes += text.size();
    return text;
  }

  // Marks the site starting, tells the subscribers, and lets it run after the start delay.
  void start(rpc::Site& s) {
    s.status = rpc::SiteStatus::Starting;
    s.enabled = true;
    s.problem.reset();
    s.started_at = now();
    s.started_by = DESKTOP;
    site_changed(s);
    // Each start gets a fresh generation. `site_stop` and a later start also bump it, so a start
    // timer that fires after either one finds a different number and does nothing. For example:
    // start gives 1, stop gives 2, and the timer holding 1 returns.
    std::uint64_t generation = ++generations[s.id];
    // The timer is shared and captured by its own handler, which keeps it alive until it fires or
    // is aborted.
    auto timer = std::make_shared<asio::steady_timer>(timers, options.start_delay);
    timer->async_wait([this, timer, id = s.id, generation](boost::system::error_code ec) {
      if (ec) return;
      std::lock_guard lock(mutex);
      auto* running = find_site(id);
      // The site may have been removed, stopped, restarted or changed while the timer ran, so all
      // three are checked again under the lock.
      if (!running || generations[id] != generation || running->status != rpc::SiteStatus::Starting) return;
      running->status = rpc::SiteStatus::Running;
      // A quick site gets its address on first run. For example, `quick-demo-5` becomes
      // `quick-demo-5.trycloudflare.com`, and its https URL follows.
      if (running->kind == rpc::SiteKind::Quick && !running->address) {
        running->address = id + ".trycloudflare.com";
        set_urls(*running);
      }
      site_changed(*running);
      add_log(id, rpc::LogLevel::Info, "tunnel connected");
    });
  }

  void schedule_log_lines() {
    // A zero or negative interval turns periodic log lines off, and the timer is never armed.
    if (options.log_interval.count() <= 0) return;
    log_timer->expires_after(options.log_interval);
    log_timer->async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(mutex);
        for (auto& s : sites)
          if (s.status == rpc::SiteStatus::Running) {
            ++s.requests;
            add_log(s.id, rpc::LogLevel::Info, "GET / 200 in 12 ms (request " + std::to_string(s.requests) + ")");
          }
      }
      // Re-armed after the lock is released. An aborted wait, as when the context stops, ends the
      // chain because of the `ec` check above.
      schedule_log_lines();
    });
  }

  // Sites in Starting or AppNotRunning are counted in none of the three totals.
  rpc::DaemonStatus status() const {
    rpc::DaemonStatus st;
    st.protocol_version = 1;
    st.version = "0.9.0-demo";
    st.pid = static_cast<std::uint32_t>(::getpid());
    st.started_at = started_at;
    st.socket = options.socket.native();
    st.cloudflared = cloudflared;
    // Each status maps to at most one counter, so the three totals never add up to more than the
    // number of sites.
    for (const auto& s : sites) {
      if (s.status == rpc::SiteStatus::Running) ++st.sites_running;
      if (s.status == rpc::SiteStatus::Stopped) ++st.sites_stopped;
      if (s.status == rpc::SiteStatus::Failed) ++st.sites_failed;
    }
    st.clients = {DESKTOP};
    st.online = true;
    return st;
  }

  // One group per distinct account across all keys, in key order. An account that two keys open is
  // listed once, under the first key that has it.
  std::vector<rpc::DomainGroup> domains() const {
    std::vector<rpc::DomainGroup> groups;
    std::vector<std::string> seen;
    for (const auto& key : keys)
      for (const auto& account : key.accounts) {
        // Dedupes by account id, so a second key opening the same account adds no second group.
        if (std::ranges::find(seen, account.id) != seen.end()) continue;
        seen.push_back(account.id);
        auto found = zones.find(account.id);
        // An account with no seeded zones still gets a group, with an empty zone list.
        groups.push_back({ref(account), key.name, found == zones.end() ? std::vector<rpc::Zone>{} : found->second});
      }
    return groups;
  }

  rpc::AgentSkill* find_skill(rpc::SkillTarget target) {
    auto it = std::ranges::find(skills, target, &rpc::AgentSkill::target);
    return it == skills.end() ? nullptr : &*it;
  }

  // ---- requests ---------------------------------------------------------------------------------------------------

  static const std::map<std::string, Handler, std::less<>>& handlers();

  // Answers one request on the server's thread: a JSON-RPC error for a frame that is not a request, a method it does
  // not know or parameters that do not read; otherwise the method's own answer.
  Reply answer(const Request& request) {
    // An empty method means the frame was not a request. If it still parses as JSON it is an
    // invalid request; otherwise it is a parse error.
    if (request.method.empty())
      return json::parse_content(request.text) ? Reply::error(INVALID_REQUEST, "Invalid request")
                                               : Reply::error(PARSE_ERROR, "Parse error");
    auto handler = handlers().find(request.method);
    if (handler == handlers().end()) return Reply::error(METHOD_NOT_FOUND, "Method not found");
    try {
      // Parameters are read before the lock is taken, so a frame whose params are not an array is
      // rejected without touching the state.
      Args args(request.params);
      // Every handler runs under the mutex. An `InvalidParams` thrown by a later `get` inside a
      // handler unwinds through the guard, releasing the lock before the catch below runs.
      std::lock_guard lock(mutex);
      return handler->second(*this, args);
    } catch (const InvalidParams&) {
      return Reply::error(INVALID_PARAMS, "Invalid params");
    }
  }
};

namespace {

using State = DemoDaemon::State;

Reply site_create(State& d, const Args& args) {
  auto request = args.get<rpc::CreateSite>(0);
  if (request.target.empty()) return failure(rpc::ErrorCode::Usage, "A site needs a target, such as 3000");
  std::string id;
  // A quick site's id comes from the counter. A local site's id is its name plus `.local`, so the
  // name `shop` gives `shop.local`. A domain site's id is its name unchanged.
  if (request.kind == rpc::SiteKind::Quick) {
    id = d.new_id("quick-demo-");
  } else {
    if (!request.name || request.name->empty())
      return failure(rpc::ErrorCode::Usage, "A local or domain site needs a name");
    id = request.kind == rpc::SiteKind::Local ? *request.name + ".local" : *request.name;
  }
  // The id check covers every kind, so a quick id is tested against existing sites too.
  if (d.find_site(id)) return failure(rpc::ErrorCode::AlreadyExists, "A site named " + id + " already exists");
  auto s = site(id, request.kind, request.target, rpc::SiteStatus::Stopped);
  if (request.kind == rpc::SiteKind::Quick) s.address.reset();
  // A new domain site is bound to the first account of the first key. With no keys, or a first key
  // without accounts, it gets neither account nor key.
  if (request.kind == rpc::SiteKind::Domain && !d.keys.empty() && !d.keys.front().accounts.empty()) {
    s.account = ref(d.keys.front().accounts.front());
    s.key = d.keys.front().name;
  }
  s.auto_start = request.auto_start;
  set_urls(s);
  d.sites.push_back(s);
  // The site is appended as Stopped and started at once, so the answer shows it Starting. `start`
  // keeps only the id in its timer, so later growth of `sites` does not affect the timer.
  d.start(d.sites.back());
  return result(d.sites.back());
}

Reply site_update(State& d, const Args& args) {
  // Both parameters are read before the site check, so bad params win over a missing site.
  auto* s = d.find_site(args.get<std::string>(0));
  auto update = args.get<rpc::UpdateSite>(1);
  if (!s) return not_found("site");
  if (update.target) s->target = *update.target;
  if (update.auto_start) s->auto_start = *update.auto_start;
  d.site_changed(*s);
  return result(*s);
}

Reply site_start(State& d, const Args& args) {
  auto* s = d.find_site(args.get<std::string>(0));
  if (!s) return not_found("site");
  // Running and Starting sites are left alone. Every other status, Failed and AppNotRunning
  // included, starts again.
  if (s->status != rpc::SiteStatus::Running && s->status != rpc::SiteStatus::Starting) d.start(*s);
  return result(*s);
}

Reply site_stop(State& d, const Args& args) {
  auto* s = d.find_site(args.get<std::string>(0));
  if (!s) return not_found("site");
  // Bumping the generation cancels any start still waiting for its timer.
  ++d.generations[s->id];
  s->status = rpc::SiteStatus::Stopped;
  s->enabled = false;
  s->started_at.reset();
  s->problem.reset();
  d.site_changed(*s);
  return result(*s);
}

Reply site_remove(State& d, const Args& args) {
  auto id = args.get<std::string>(0);
  auto it = std::ranges::find(d.sites, id, &rpc::Site::id);
  if (it == d.sites.end()) return not_found("site");
  d.sites.erase(it);
  // With the generation gone, a pending start timer returns at its `find_site` check.
  d.generations.erase(id);
  d.push_event(rpc::Event{rpc::Event::SiteRemoved{id}});
  return Reply::result("null");
}

// For the benchmarks: `count` changes of one site in a row, each counting its requests up by one, so a listener can
// tell that none was lost or reordered. Pushed as one burst per subscriber; answers the site as the last left it.
Reply site_burst(State& d, const Args& args) {
  auto* s = d.find_site(args.get<std::string>(0));
  auto count = args.get<std::uint32_t>(1);
  if (!s) return not_found("site");
  std::vector<std::string> items;
  items.reserve(count);
  // All `count` changes are built first, then pushed as a single batch per subscriber. For
  // example, with `requests` at 10 and a count of 3, the pushes carry 11, 12 and 13, and the
  // answer shows 13.
  for (std::uint32_t i = 0; i < count; ++i) {
    ++s->requests;
    std::string text;
    if (!rpc::Event{*s}.serialize(text)) return failure(rpc::ErrorCode::Internal, "the site cannot be written");
    items.push_back(std::move(text));
  }
  // Each event subscription gets the same batch in the same order.
  for (const auto& id : d.event_subscriptions)
    d.server->push(id, items);
  return result(*s);
}

// Feeds the connections with `next` until it gives nothing or `until`, and answers the request held at `gate` once
// the feed has ended, with what it sent: {"events":N,"lines":N,"bytes":N,"milliseconds":N}.
Reply feed_flood(State& d, std::chrono::steady_clock::time_point until,
                 std::function<std::optional<std::string>(const std::string&, State::Flooded&)> next) {
  // The counters are shared by `next` and `ended`, so both see the same totals, and they outlive
  // this handler's return.
  auto sent = std::make_shared<State::Flooded>();
  auto gate = d.new_id("flood-");
  auto start = std::chrono::steady_clock::now();
  FakeDaemon::Feed feed;
  feed.until = until;
  // The server calls `next` outside any handler, so it takes the mutex itself before reading or
  // changing the state.
  feed.next = [&d, next = std::move(next), sent](const std::string& subscription) {
    std::lock_guard lock(d.mutex);
    return next(subscription, *sent);
  };
  feed.ended = [&d, gate, sent, start] {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    d.server->release(gate, Reply::result(R"({"events":)" + std::to_string(sent->events) + R"(,"lines":)" +
                                          std::to_string(sent->lines) + R"(,"bytes":)" + std::to_string(sent->bytes) +
                                          R"(,"milliseconds":)" + std::to_string(took.count()) + "}"));
  };
  d.server->feed(std::move(feed));
  // The request's own answer is held under `gate` until `ended` releases it with the totals, so
  // the caller waits for the whole feed.
  return Reply::result("null").held(gate);
}

// For the flood benchmark: for `milliseconds`, the subscriptions are fed as fast as each connection's socket takes
// their items (`flood_item`).
Reply site_flood(State& d, const Args& args) {
  auto id = args.get<std::string>(0);
  // The duration is measured from when this request is handled, not from when the first item is
  // sent.
  std::chrono::milliseconds duration(args.get<std::uint32_t>(1));
  if (!d.find_site(id)) return not_found("site");
  return feed_flood(
      d, std::chrono::steady_clock::now() + duration,
      [&d, id](const std::string& subscription, State::Flooded& sent) { return d.flood_item(id, subscription, sent); });
}

// For the flood benchmark's large run: `count` `log` events of the site, each with a message of `bytes` bytes, fed to
// the events subscriptions as fast as each connection's socket takes them (`large_log_item`).
Reply site_log_flood(State& d, const Args& args) {
  auto id = args.get<std::string>(0);
  auto count = args.get<std::uint32_t>(1);
  auto bytes = args.get<std::uint32_t>(2);
  if (!d.find_site(id)) return not_found("site");
  // No deadline: only reaching `count` events, or having no event subscription, ends this feed.
  return feed_flood(d, std::chrono::steady_clock::time_point::max(),
                    [&d, id, count, bytes](const std::string& subscription, State::Flooded& sent) {
                      return d.large_log_item(id, subscription, count, bytes, sent);
                    });
}

Reply test_target(State&, const Args& args) {
  auto target = args.get<std::string>(0);
  for (auto port : LISTENING)
    if (target.ends_with(std::to_string(port)) || target.find(":" + std::to_string(port) + "/") != std::string::npos)
      return result(rpc::TargetCheck{true, "Something answers on " + target});
  return result(rpc::TargetCheck{false, "Nothing answers on " + target});
}

// A verified demo token reports the account and its zones with the tunnel, DNS and zone-read
// permissions granted and nothing missing.
rpc::TokenCheck token_check(const rpc::CloudflareAccount& account, const std::vector<rpc::Zone>& zones) {
  return {account.id, account.name,
          zones,      {rpc::Permission::TunnelEdit, rpc::Permission::DnsEdit, rpc::Permission::ZoneRead},
          {},         {account}};
}

// Only demo tokens are accepted; the token itself is never kept, shown or written anywhere.
bool demo_token(const std::string& token) {
  return token.starts_with("demo-");
}

Reply rejected_token() {
  return failure(rpc::ErrorCode::TokenRevoked, "Cloudflare did not accept this token",
                 "Demo tokens begin with \"demo-\"");
}

// The account a demo token opens.
rpc::CloudflareAccount token_account(const std::string& token) {
  // Tokens beginning `demo-studio` open the studio account. Any other demo token, such as
  // `demo-abc`, opens the personal account.
  return token.starts_with(STUDIO_TOKEN) ? studio_account() : personal_account();
}

Reply key_verify(State& d, const Args& args) {
  auto token = args.get<std::string>(0);
  if (!demo_token(token)) return rejected_token();
  auto account = token_account(token);
  // `zones[...]` inserts an empty list for an account with no zones; every account `token_account`
  // returns has zones seeded.
  return result(token_check(account, d.zones[account.id]));
}

Reply key_add(State& d, const Args& args) {
  auto request = args.get<rpc::AddKey>(0);
  if (request.name.empty()) return failure(rpc::ErrorCode::Usage, "A key needs a name");
  if (d.find_key(request.name))
    return failure(rpc::ErrorCode::AlreadyExists, "A key named " + request.name + " already exists");
  if (!demo_token(request.token)) return rejected_token();
  // The new key opens only the token's account and starts connected, with nothing missing. The
  // token itself is not stored.
  d.keys.push_back({request.name, now(), {token_account(request.token)}, rpc::AccountHealth::Connected, {}});
  d.push_event(rpc::Event{rpc::Event::KeysChanged{}});
  return result(d.keys.back());
}

Reply key_replace(State& d, const Args& args) {
  auto request = args.get<rpc::AddKey>(0);
  auto* key = d.find_key(request.name);
  if (!key) return not_found("key");
  if (!demo_token(request.token)) return rejected_token();
  key->added_at = now();
  key->health = rpc::AccountHealth::Connected;
  // Replacing a key clears what it and each of its accounts lacked. The accounts themselves stay
  // as they were, whatever account the new token would open.
  key->missing.clear();
  for (auto& account : key->accounts)
    account.missing.clear();
  d.push_event(rpc::Event{rpc::Event::KeysChanged{}});
  return result(*key);
}

Reply key_rename(State& d, const Args& args) {
  auto request = args.get<rpc::RenameKey>(0);
  auto* key = d.find_key(request.from);
  if (!key) return not_found("key");
  if (request.to.empty()) return failure(rpc::ErrorCode::Usage, "A key needs a name");
  // Renaming a key to its own name is allowed, since the duplicate check skips that case.
  if (request.to != request.from && d.find_key(request.to))
    return failure(rpc::ErrorCode::AlreadyExists, "A key named " + request.to + " already exists");
  key->name = request.to;
  // Sites that name the old key follow the rename, so they stay linked to it.
  for (auto& s : d.sites)
    if (s.key == request.from) s.key = request.to;
  d.push_event(rpc::Event{rpc::Event::KeysChanged{}});
  return result(*key);
}

Reply key_remove(State& d, const Args& args) {
  auto name = args.get<std::string>(0);
  auto it = std::ranges::find(d.keys, name, &rpc::ApiKey::name);
  if (it == d.keys.end()) return not_found("key");
  // Sites that named the removed key keep that name.
  d.keys.erase(it);
  d.push_event(rpc::Event{rpc::Event::KeysChanged{}});
  return Reply::result("null");
}

Reply settings_set(State& d, const Args& args) {
  // The whole settings value is replaced, not merged, and the stored copy is both pushed and
  // returned.
  d.settings = args.get<rpc::Settings>(0);
  d.push_event(rpc::Event{d.settings});
  return result(d.settings);
}

Reply cloudflared_changed(State& d) {
  d.push_event(rpc::Event{d.cloudflared});
  return result(d.cloudflared);
}

Reply cloudflared_use(State& d, const Args& args) {
  // An absent or null path switches back to the managed binary. Any path switches to the system
  // one and takes its recorded version.
  auto path = args.optional<std::filesystem::path>(0);
  if (path) {
    d.cloudflared.source = rpc::CloudflaredSource::System;
    d.cloudflared.path = *path;
    d.cloudflared.version = d.cloudflared.system_version;
  } else {
    d.cloudflared.source = rpc::CloudflaredSource::Managed;
    d.cloudflared.path = "/home/demo/.varlo/bin/cloudflared";
    d.cloudflared.version = "2025.4.0";
  }
  return cloudflared_changed(d);
}

Reply local_ca_changed(State& d) {
  d.push_event(rpc::Event{d.local_ca});
  return result(d.local_ca);
}

// Shared by install and remove. Each sets the skill's state outright and pushes no event.
Reply skill_set(State& d, const Args& args, rpc::SkillState state) {
  auto* skill = d.find_skill(args.get<rpc::SkillTarget>(0));
  if (!skill) return not_found("skill");
  skill->state = state;
  return result(*skill);
}

Reply subscribe_events(State& d, const Args&) {
  // The id is kept as its JSON text. `events-4` becomes the quoted string `"events-4"`, which is
  // how the server names the subscription.
  auto id = to_text(d.new_id("events-"));
  d.event_subscriptions.push_back(id);
  return Reply::subscription(id);
}

Reply subscribe_logs(State& d, const Args& args) {
  auto query = args.get<rpc::LogQuery>(0);
  auto id = to_text(d.new_id("logs-"));
  d.log_subscriptions[id] = query;
  std::vector<std::string> items;
  // History is sent only when `tail` is set. Without it, the subscriber sees new lines only.
  if (query.tail)
    for (const auto& line : d.query_log(query))
      items.push_back(to_text(line));
  return Reply::subscription(id, std::move(items));
}

// The subscription id as the server keys it: its JSON text.
Reply unsubscribe(std::vector<std::string>& ids, const Args& args) {
  // The plain id from the params is quoted again, so `events-4` matches the stored `"events-4"`.
  // An unknown id is still answered with `true`.
  auto id = to_text(args.get<std::string>(0));
  std::erase(ids, id);
  return Reply::result("true");
}

Reply unsubscribe_logs(State& d, const Args& args) {
  // Uses the same quoting as `unsubscribe`, and an unknown id still yields `true`.
  d.log_subscriptions.erase(to_text(args.get<std::string>(0)));
  return Reply::result("true");
}

}  // namespace

// Every daemon method the app calls, by its wire name.
const std::map<std::string, State::Handler, std::less<>>& State::handlers() {
  // Built once on first use and only read afterwards. `std::less<>` lets `answer` look methods up
  // without building a key string.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"varlo_status", [](State& d, const Args&) { return result(d.status()); }},
      {"varlo_shutdown",
       [](State& d, const Args&) {
         // Only tells event subscribers that the daemon is stopping; the demo keeps serving
         // afterwards.
         d.push_event(rpc::Event{rpc::Event::DaemonStopping{}});
         return Reply::result("null");
       }},
      {"varlo_doctor", [](State& d, const Args&) { return result(d.doctor); }},
      {"varlo_settings_get", [](State& d, const Args&) { return result(d.settings); }},
      {"varlo_settings_set", settings_set},
      {"varlo_ports_listening",
       [](State&, const Args&) {
         return result(std::vector<rpc::ListeningPort>{{3000, "node"}, {5173, "vite"}, {8080, "python3"}});
       }},
      {"varlo_signup",
       [](State&, const Args& args) {
         (void)args.get<rpc::SignupRequest>(0);
         // The signup request is read only so that malformed params get an invalid-params error.
         // Nothing is stored.
         return Reply::result("null");
       }},
      {"varlo_cloudflared_info", [](State& d, const Args&) { return result(d.cloudflared); }},
      {"varlo_cloudflared_install",
       [](State& d, const Args&) {
         // Installing clears the below-minimum flag and any pending update, then pushes the new
         // info.
         d.cloudflared.below_minimum = false;
         d.cloudflared.update_available.reset();
         return cloudflared_changed(d);
       }},
      {"varlo_cloudflared_use", cloudflared_use},
      {"varlo_sites", [](State& d, const Args&) { return result(d.sites); }},
      {"varlo_site",
       [](State& d, const Args& args) {
         auto* s = d.find_site(args.get<std::string>(0));
         return s ? result(*s) : not_found("site");
       }},
      {"varlo_site_create", site_create},
      {"varlo_site_update", site_update},
      {"varlo_site_start", site_start},
      {"varlo_site_stop", site_stop},
      {"varlo_site_remove", site_remove},
      {"varlo_test_target", test_target},
      {"varlo_demo_site_burst", site_burst},
      {"varlo_demo_site_flood", site_flood},
      {"varlo_demo_site_log_flood", site_log_flood},
      {"varlo_logs", [](State& d, const Args& args) { return result(d.query_log(args.get<rpc::LogQuery>(0))); }},
      {"varlo_keys", [](State& d, const Args&) { return result(d.keys); }},
      {"varlo_key_verify", key_verify},
      {"varlo_key_add", key_add},
      {"varlo_key_replace", key_replace},
      {"varlo_key_rename", key_rename},
      {"varlo_key_remove", key_remove},
      {"varlo_domains", [](State& d, const Args&) { return result(d.domains()); }},
      {"varlo_local_ca", [](State& d, const Args&) { return result(d.local_ca); }},
      {"varlo_local_ca_trust",
       [](State& d, const Args&) {
         d.local_ca.created = true;
         d.local_ca.trusted = true;
         return local_ca_changed(d);
       }},
      {"varlo_local_ca_remove",
       [](State& d, const Args&) {
         d.local_ca.created = false;
         d.local_ca.trusted = false;
         return local_ca_changed(d);
       }},
      {"varlo_skills", [](State& d, const Args&) { return result(d.skills); }},
      {"varlo_skill_text",
       [](State&, const Args&) {
         return result(std::string("# Varlo\n\nPublish a local web server: `varlo share 3000`.\n"));
       }},
      {"varlo_skill_install",
       [](State& d, const Args& args) { return skill_set(d, args, rpc::SkillState::Installed); }},
      {"varlo_skill_remove",
       [](State& d, const Args& args) { return skill_set(d, args, rpc::SkillState::DetectedNotInstalled); }},
      {"varlo_subscribe_events", subscribe_events},
      {"varlo_unsubscribe_events", [](State& d, const Args& args) { return unsubscribe(d.event_subscriptions, args); }},
      {"varlo_subscribe_logs", subscribe_logs},
      {"varlo_unsubscribe_logs", unsubscribe_logs},
  };
  return table;
}

DemoDaemon::DemoDaemon(Options options) : state_(std::make_unique<State>(std::move(options))) {
  State* state = state_.get();
  FakeDaemon::Options server;
  server.socket = state->options.socket;
  server.record = false;
  server.answer = [state](const Request& request) -> std::optional<Reply> {
    // Hop stamps on both sides of `answer`, so the time spent handling can be told apart from
    // transport time.
    varlo_rpc::hops::stamp("daemon_read");
    auto reply = state->answer(request);
    varlo_rpc::hops::stamp("daemon_answer");
    return reply;
  };
  server.on_request = state->options.on_request;
  {
    // The server is created and the seeded Starting site is started under the lock. A start timer
    // that fires early then already finds `server` set.
    std::lock_guard lock(state->mutex);
    state->server = std::make_unique<FakeDaemon>(std::move(server));
    // The site that is starting at the outset runs after the start delay, as any start does.
    for (auto& s : state->sites)
      if (s.status == rpc::SiteStatus::Starting) state->start(s);
  }
  // The log timer has to exist before `schedule_log_lines` arms it, and both happen before the
  // thread begins running the context.
  state->log_timer = std::make_unique<asio::steady_timer>(state->timers);
  state->schedule_log_lines();
  // From here on, every timer handler runs on this thread and takes the mutex itself.
  state->timer_thread = std::thread([state] { state->timers.run(); });
}

DemoDaemon::~DemoDaemon() {
  // Dropping the work guard lets `run` return once idle. The log timer is always pending, so
  // `stop` is what ends it promptly.
  state_->work.reset();
  state_->timers.stop();
  state_->timer_thread.join();
  // The server is reset only after the timer thread has joined, because timer handlers push
  // through it.
  state_->server.reset();
}

const std::filesystem::path& DemoDaemon::socket() const {
  return state_->options.socket;
}

FakeDaemon& DemoDaemon::server() {
  return *state_->server;
}

}  // namespace varlo_test
