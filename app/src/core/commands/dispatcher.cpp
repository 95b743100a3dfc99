#include "core/commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "core/commands/answers.hpp"
#include "core/commands/arguments.hpp"
#include "core/commands/command_table.hpp"
#include "varlo_rpc/hop_stamps.hpp"

namespace varlo::core::commands {

namespace asio = boost::asio;

namespace {

std::string not_managed(std::string_view command, Supplied which) {
  std::string text = "state not managed for field `";
  text.append(supplied_key(which)).append("` on command `").append(command).append("`");
  return text;
}

// The supplied parameters that `decl` declares, from the invocation's app handle and the shell's state manager.
template <class D>
std::expected<Supplies, std::string> take_supplies(const D& decl, const App& app) {
  Supplies supplies;
  for (Supplied which : D::supplied) {
    switch (which) {
      case Supplied::app:
        supplies.app = &app;
        break;
      case Supplied::daemon:
        supplies.daemon = app.state.get<Daemon>();
        if (!supplies.daemon) return std::unexpected(not_managed(decl.name, which));
        break;
      case Supplied::pending:
        supplies.pending = app.state.get<PendingUpdate>();
        if (!supplies.pending) return std::unexpected(not_managed(decl.name, which));
        break;
    }
  }
  return supplies;
}

// Reads one page argument into `out`; false, with the argument error in `failure`, when it does not read.
template <class T>
bool read_into(const Payload& payload, std::string_view command, std::string_view key, T& out,
               std::optional<std::string>& failure) {
  auto value = payload.read<T>(command, key);
  if (!value) {
    failure = std::move(value.error());
    return false;
  }
  out = std::move(*value);
  return true;
}

// The page arguments of `decl`, read in declaration order; the first failure ends the reading.
template <class D>
std::expected<typename D::PageArgs, std::string> read_page_args(const D& decl, std::string_view payload_json) {
  using Args = typename D::PageArgs;
  constexpr std::size_t COUNT = std::tuple_size_v<Args>;
  Args args;
  if constexpr (COUNT > 0) {
    Payload payload = Payload::parse(payload_json);
    std::optional<std::string> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      static_cast<void>((read_into(payload, decl.name, decl.keys[I], std::get<I>(args), failure) && ...));
    }
    (std::make_index_sequence<COUNT>{});
    if (failure) return std::unexpected(std::move(*failure));
  }
  return args;
}

// The answer of one outcome of a body, by the command's result form.
template <class Form>
struct Answering;
template <class T>
struct Answering<Fallible<T>> {
  static CommandAnswer of(const std::expected<T, TunnelError>& outcome) { return fallible_answer(outcome); }
};
template <class T>
struct Answering<Plain<T>> {
  static CommandAnswer of(const T& value) { return value_answer(value); }
};

// Runs the body on its arguments and answers its outcome.
template <class D>
CommandAnswer run_at_once(const D& decl, const Supplies& supplies, typename D::PageArgs args) {
  return std::apply(
      [&](auto&&... page) {
        if constexpr (std::is_same_v<typename D::ResultForm, NoResult>) {
          decl.run(supplies, std::move(page)...);
          return null_answer();
        } else {
          return Answering<typename D::ResultForm>::of(decl.run(supplies, std::move(page)...));
        }
      },
      std::move(args));
}

template <class D>
asio::awaitable<CommandAnswer> run_awaited(const D& decl, Supplies supplies, typename D::PageArgs args) {
  auto awaitable = std::apply([&](auto&&... page) { return decl.run(supplies, std::move(page)...); }, std::move(args));
  if constexpr (std::is_same_v<typename D::ResultForm, NoResult>) {
    co_await std::move(awaitable);
    co_return null_answer();
  } else {
    co_return Answering<typename D::ResultForm>::of(co_await std::move(awaitable));
  }
}

// What an invocation takes before its body runs: the supplied parameters first, then the page arguments.
template <class D>
struct Prepared {
  Supplies supplies;
  typename D::PageArgs args;
};

// The first failure is the invocation's answer, as a JSON string.
template <class D>
std::expected<Prepared<D>, std::string> prepare(const D& decl, const App& app, std::string_view payload_json) {
  auto supplies = take_supplies(decl, app);
  if (!supplies) return std::unexpected(std::move(supplies.error()));
  auto args = read_page_args(decl, payload_json);
  if (!args) return std::unexpected(std::move(args.error()));
  return Prepared<D>{std::move(*supplies), std::move(*args)};
}

template <class D>
CommandAnswer answer_at_once(const D& decl, const App& app, std::string_view payload_json) {
  auto prepared = prepare(decl, app, payload_json);
  if (!prepared) return text_failure(prepared.error());
  return run_at_once(decl, prepared->supplies, std::move(prepared->args));
}

template <class D>
asio::awaitable<void> answer_in_task(const D* decl, App app, Invocation invocation) {
  varlo_rpc::hops::stamp("task_started");
  CommandAnswer answer;
  try {
    auto prepared = prepare(*decl, app, invocation.payload_json);
    if (!prepared)
      answer = text_failure(prepared.error());
    else
      answer = co_await run_awaited(*decl, std::move(prepared->supplies), std::move(prepared->args));
  } catch (const std::exception& e) {
    // Whatever a body could not carry through (memory ran out) still answers the page, once.
    answer = error_answer(TunnelError::internal(e.what()));
  }
  varlo_rpc::hops::stamp("task_answered");
  invocation.answer(std::move(answer));
}

template <std::size_t I>
void dispatch_row(const App& app, Invocation& invocation) {
  const auto& decl = std::get<I>(COMMANDS);
  using D = std::remove_cvref_t<decltype(decl)>;
  varlo_rpc::hops::stamp("dispatched");
  if constexpr (D::is_async)
    asio::co_spawn(app.runtime, answer_in_task(&decl, app, std::move(invocation)), [](std::exception_ptr) {});
  else
    invocation.answer(answer_at_once(decl, app, invocation.payload_json));
}

struct Row {
  std::string_view name;
  void (*dispatch)(const App&, Invocation&);
};

template <std::size_t... I>
constexpr std::array<Row, COMMAND_COUNT> make_rows(std::index_sequence<I...>) {
  return {Row{std::get<I>(COMMANDS).name, &dispatch_row<I>}...};
}

// One row per command, in list order.
constexpr auto ROWS = make_rows(std::make_index_sequence<COMMAND_COUNT>{});

}  // namespace

bool dispatch_command(const App& app, Invocation& invocation) {
  for (const Row& row : ROWS) {
    if (row.name == invocation.command) {
      row.dispatch(app, invocation);
      return true;
    }
  }
  return false;
}

}  // namespace varlo::core::commands
