#include "core/commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "core/commands/answers.hpp"
#include "core/commands/arguments.hpp"
#include "core/commands/command_table.hpp"

namespace varlo::core::commands {

namespace asio = boost::asio;
using startup::Invocation;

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

// The page arguments of `decl`, read in declaration order; the first failure ends the reading.
template <class D>
std::expected<typename D::PageArgs, std::string> read_page_args(const D& decl, std::string_view payload_json) {
  typename D::PageArgs args;
  if constexpr (std::tuple_size_v < typename D::PageArgs >> 0) {
    Payload payload = Payload::parse(payload_json);
    std::string failure;
    auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto read_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        auto value = payload.read<std::tuple_element_t<K, typename D::PageArgs>>(decl.name, decl.keys[K]);
        if (!value) {
          failure = std::move(value.error());
          return false;
        }
        std::get<K>(args) = std::move(*value);
        return true;
      };
      return (read_one(std::integral_constant<std::size_t, I>{}) && ...);
    };
    if (!read_all(std::make_index_sequence<std::tuple_size_v<typename D::PageArgs>>{}))
      return std::unexpected(std::move(failure));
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

// Everything an invocation goes through before its body runs, then the body; answers the outcome or the first
// failure.
template <class D>
CommandAnswer answer_at_once(const D& decl, const App& app, std::string_view payload_json) {
  auto supplies = take_supplies(decl, app);
  if (!supplies) return text_failure(supplies.error());
  auto args = read_page_args(decl, payload_json);
  if (!args) return text_failure(args.error());
  return run_at_once(decl, *supplies, std::move(*args));
}

template <class D>
asio::awaitable<void> answer_in_task(const D* decl, App app, Invocation invocation) {
  CommandAnswer answer;
  try {
    auto supplies = take_supplies(*decl, app);
    auto args = supplies ? read_page_args(*decl, invocation.payload_json)
                         : std::expected<typename D::PageArgs, std::string>(std::unexpect, supplies.error());
    if (!args)
      answer = text_failure(args.error());
    else
      answer = co_await run_awaited(*decl, std::move(*supplies), std::move(*args));
  } catch (const std::exception& e) {
    // Whatever a body could not carry through (memory ran out) still answers the page, once.
    answer = error_answer(TunnelError::internal(e.what()));
  }
  invocation.answer(std::move(answer));
}

template <std::size_t I>
void dispatch_row(const App& app, Invocation& invocation) {
  const auto& decl = std::get<I>(COMMANDS);
  using D = std::remove_cvref_t<decltype(decl)>;
  if constexpr (D::is_async)
    asio::co_spawn(app.runtime, answer_in_task(&decl, app, std::move(invocation)), [](std::exception_ptr) {});
  else
    invocation.answer(answer_at_once(decl, app, invocation.payload_json));
}

struct Row {
  std::string_view name;
  void (*dispatch)(const App&, Invocation&);
};

constexpr auto ROWS = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Row, COMMAND_COUNT>{Row{std::get<I>(COMMANDS).name, &dispatch_row<I>}...};
}
(std::make_index_sequence<COMMAND_COUNT>{});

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
