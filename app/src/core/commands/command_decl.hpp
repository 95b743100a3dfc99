#pragma once

// The form in which every page command is declared once. A declaration carries everything that the dispatcher
// needs to run the command and that a describing step needs to present it: the page name, whether the body runs as
// a task, the framework-supplied parameters, the page arguments (key and C++ type, in reading order), the result
// form and the doc text. Nothing about a command is written down a second time.
//
// Two kinds share that surface:
//  - `DaemonCall<Result, Args...>`: one JSON-RPC request on the daemon connection, a data row (name, method, keys).
//  - `LocalCommand<Body>`: a body function; its parameter list gives the supplied parameters (leading `App`,
//    `std::shared_ptr<Daemon>`, `std::shared_ptr<PendingUpdate>`) and the page arguments (the rest, in order), and
//    its return type gives the rest: `asio::awaitable<R>` runs as a task, `R` at once; `std::expected<T,
//    TunnelError>` is fallible, `void` has no result, anything else is a plain value.
//
// Each declaration offers:
//   decl.name, decl.keys (one key per page argument), decl.doc (every line with its one leading blank, lines joined
//   by '\n'; empty when none)
//   D::is_async, D::supplied (std::array<Supplied, N>), D::PageArgs (std::tuple of the argument types),
//   D::ResultForm (Fallible<T>, Plain<T> or NoResult)
//   decl.run(Supplies, args...): the body's outcome, or an awaitable of it for a task.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/commands/app.hpp"
#include "core/commands/daemon_call.hpp"
#include "core/daemon/daemon.hpp"
#include "varlo_rpc/client/params.hpp"
#include "varlo_rpc/error.hpp"

namespace varlo::core::commands {

using daemon::Daemon;
using varlo_rpc::TunnelError;

// What the window shell supplies to a command besides the page's arguments; never read from the payload.
enum class Supplied : std::uint8_t { app, daemon, pending };

// The key under which a supplied parameter is known: "app", "daemon", "pending".
constexpr std::string_view supplied_key(Supplied supplied) {
  constexpr std::array<std::string_view, 3> KEYS = {"app", "daemon", "pending"};
  return KEYS[static_cast<std::size_t>(supplied)];
}

// Result forms. `Fallible<void>` answers nothing (null) or an error.
template <class T>
struct Fallible {
  using Value = T;
};
template <class T>
struct Plain {
  using Value = T;
};
struct NoResult {};

// The supplied parameters as the dispatcher resolved them for one invocation; only those the command declares are
// set.
struct Supplies {
  const App* app = nullptr;
  std::shared_ptr<Daemon> daemon;
  std::shared_ptr<PendingUpdate> pending;
};

// A page argument of a daemon call: read from the payload member `key` as `T`.
template <class T>
struct Arg {
  std::string_view key;
};

template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return {key};
}

// ---- daemon calls -----------------------------------------------------------------------------------------------

namespace detail {

// What a daemon call's result may pass through before the page gets it; a call without a result has none.
template <class Result>
struct ResultStep {
  using Type = void (*)(Result&);
};
template <>
struct ResultStep<void> {
  using Type = std::nullptr_t;
};

template <class Result>
boost::asio::awaitable<std::expected<Result, TunnelError>> then(
    boost::asio::awaitable<std::expected<Result, TunnelError>> call, void (*step)(Result&)) {
  auto outcome = co_await std::move(call);
  if (outcome) step(*outcome);
  co_return outcome;
}

}  // namespace detail

// A command that sends one request to the daemon and answers its result read as `Result` (`void`: the result must
// be null), passed through `step` when the row has one. The page arguments become the request's positional
// parameters in the same order.
template <class Result, class... Args>
struct DaemonCall {
  static constexpr bool is_async = true;
  static constexpr std::array<Supplied, 1> supplied = {Supplied::daemon};
  using PageArgs = std::tuple<Args...>;
  using ResultForm = Fallible<Result>;
  using Step = typename detail::ResultStep<Result>::Type;

  std::string_view name;
  std::string_view method;
  std::array<std::string_view, sizeof...(Args)> keys;
  std::string_view doc;
  Step step = nullptr;

  // The same row, its result passed through `result_step` before the page gets it.
  constexpr DaemonCall answered_through(Step result_step) const {
    DaemonCall call = *this;
    call.step = result_step;
    return call;
  }

  boost::asio::awaitable<std::expected<Result, TunnelError>> run(Supplies supplies, Args... args) const {
    varlo_rpc::Params params;
    std::size_t i = 0;
    (params.add(keys[i++], args), ...);
    auto call = call_daemon<Result>(std::move(supplies.daemon), std::string(method), std::move(params));
    if constexpr (!std::is_void_v<Result>)
      if (step) return detail::then(std::move(call), step);
    return call;
  }
};

template <class Result, class... Args>
constexpr DaemonCall<Result, Args...> daemon_call(std::string_view name, std::string_view method, Arg<Args>... args) {
  return {name, method, {args.key...}, {}, nullptr};
}

// ---- local commands ---------------------------------------------------------------------------------------------

namespace detail {

// How a body's parameter is filled: by the shell, or from the page.
template <class P>
struct ParamRole {
  static constexpr bool is_supplied = false;
  using Type = std::remove_cvref_t<P>;
};
template <class P>
requires std::is_same_v<std::remove_cvref_t<P>, App>
struct ParamRole<P> {
  static constexpr bool is_supplied = true;
  static constexpr Supplied which = Supplied::app;
  static const App& from(const Supplies& s) { return *s.app; }
};
template <>
struct ParamRole<std::shared_ptr<Daemon>> {
  static constexpr bool is_supplied = true;
  static constexpr Supplied which = Supplied::daemon;
  static std::shared_ptr<Daemon> from(const Supplies& s) { return s.daemon; }
};
template <>
struct ParamRole<std::shared_ptr<PendingUpdate>> {
  static constexpr bool is_supplied = true;
  static constexpr Supplied which = Supplied::pending;
  static std::shared_ptr<PendingUpdate> from(const Supplies& s) { return s.pending; }
};

template <class R>
struct ResultOf {
  using Form = Plain<R>;
};
template <>
struct ResultOf<void> {
  using Form = NoResult;
};
template <class T>
struct ResultOf<std::expected<T, TunnelError>> {
  using Form = Fallible<T>;
};

template <class R>
struct Running {
  static constexpr bool is_async = false;
  using Outcome = R;
};
template <class R>
struct Running<boost::asio::awaitable<R>> {
  static constexpr bool is_async = true;
  using Outcome = R;
};

template <class... P>
struct TypeList {};

// Splits a parameter list into the leading supplied parameters and the page arguments after them.
template <class Supplied, class Page>
struct Split;
template <class... S, class... G>
struct Split<TypeList<S...>, TypeList<G...>> {
  using SuppliedParams = TypeList<S...>;
  using PageParams = TypeList<G...>;
};
template <class... S, class First, class... Rest>
requires ParamRole<First>::is_supplied struct Split<TypeList<S...>, TypeList<First, Rest...>>
    : Split<TypeList<S..., First>, TypeList<Rest...>> {
};

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Return = R;
  using Parts = Split<TypeList<>, TypeList<P...>>;
};

template <class List>
struct PageTuple;
template <class... G>
struct PageTuple<TypeList<G...>> {
  using Type = std::tuple<typename ParamRole<G>::Type...>;
  static constexpr bool only_page = (!ParamRole<G>::is_supplied && ...);
};

template <class List>
struct SuppliedArray;
template <class... S>
struct SuppliedArray<TypeList<S...>> {
  static constexpr std::array<Supplied, sizeof...(S)> value = {ParamRole<S>::which...};
};

}  // namespace detail

// A command whose body is the function `Body`.
template <auto Body>
struct LocalCommand {
  using Sig = detail::Signature<decltype(Body)>;
  using Parts = typename Sig::Parts;
  using PageArgs = typename detail::PageTuple<typename Parts::PageParams>::Type;
  static_assert(detail::PageTuple<typename Parts::PageParams>::only_page,
                "supplied parameters come before the page arguments");

  static constexpr bool is_async = detail::Running<typename Sig::Return>::is_async;
  static constexpr auto supplied = detail::SuppliedArray<typename Parts::SuppliedParams>::value;
  using ResultForm = typename detail::ResultOf<typename detail::Running<typename Sig::Return>::Outcome>::Form;

  std::string_view name;
  std::array<std::string_view, std::tuple_size_v<PageArgs>> keys;
  std::string_view doc;

  template <class... G>
  auto run(const Supplies& supplies, G&&... page) const {
    return call(supplies, typename Parts::SuppliedParams{}, std::forward<G>(page)...);
  }

 private:
  template <class... S, class... G>
  static auto call(const Supplies& supplies, detail::TypeList<S...>, G&&... page) {
    return Body(detail::ParamRole<S>::from(supplies)..., std::forward<G>(page)...);
  }
};

template <auto Body>
constexpr LocalCommand<Body> local_command(
    std::string_view name,
    std::array<std::string_view, std::tuple_size_v<typename LocalCommand<Body>::PageArgs>> keys = {},
    std::string_view doc = {}) {
  return {name, keys, doc};
}

}  // namespace varlo::core::commands
