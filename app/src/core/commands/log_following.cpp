#include "core/commands/log_following.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/daemon/long_lines.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::commands {

namespace asio = boost::asio;
using varlo_rpc::TunnelError;

namespace {

// Carries the follow id, once, from `logs_follow` to its relay.
using FollowIdChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::uint32_t)>;

// Closes the channel unless the id was sent, so a relay whose follow never got registered does not wait forever.
class IdHandOver {
 public:
  explicit IdHandOver(std::shared_ptr<FollowIdChannel> channel) : channel_(std::move(channel)) {}
  IdHandOver(const IdHandOver&) = delete;
  IdHandOver& operator=(const IdHandOver&) = delete;
  ~IdHandOver() {
    if (!sent_) channel_->close();
  }
  void send(std::uint32_t follow) {
    static_cast<void>(channel_->try_send(boost::system::error_code{}, follow));
    sent_ = true;
  }

 private:
  std::shared_ptr<FollowIdChannel> channel_;
  bool sent_ = false;
};

// Sends every line of the subscription to every window, tagged with the follow id, in the order the lines arrive; a
// long line cut as every other way to the page cuts it (`cut_long_line`).
// Ends at the end of the stream, at the first item that is not a log line, when the id never comes, or once
// stopped; letting the subscription go then asks the daemon to unsubscribe while the connection lasts. Logs nothing.
//
// A stop ends the wait for the next line, so a stopped relay lets its subscription go at once. A line that crossed
// the stop, or a stop that came while a line was being sent, is noted in the task's cancellation state: nothing is
// sent after it.
asio::awaitable<void> relay_followed_log(shell::Shell shell, varlo_rpc::Subscription<varlo_rpc::LogLine> subscription,
                                         std::shared_ptr<FollowIdChannel> id_channel) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto state = co_await asio::this_coro::cancellation_state;
  auto stopped = [&state] { return state.cancelled() != asio::cancellation_type::none; };
  auto [no_id, follow] = co_await id_channel->async_receive(asio::as_tuple(asio::use_awaitable));
  if (no_id) co_return;
  while (!stopped()) {
    // Held while a page has fallen too far behind, as the event relay is.
    co_await shell.page_flow.room();
    auto item = co_await subscription.next();
    if (!item || !*item || stopped()) break;
    shell::emit(shell, FollowedLog{follow, daemon::cut_long_line(std::move(**item))});
  }
}

}  // namespace

asio::awaitable<std::expected<std::uint32_t, TunnelError>> logs_follow(commands::App app,
                                                                       std::shared_ptr<daemon::Daemon> daemon,
                                                                       varlo_rpc::LogQuery query) {
  std::expected<varlo_rpc::Subscription<varlo_rpc::LogLine>, varlo_rpc::ClientError> subscription;
  {
    auto client = co_await daemon->client();
    if (!client) co_return std::unexpected(std::move(client.error()));
    subscription = co_await (*client)->subscribe_logs(std::move(query));
  }
  if (!subscription) co_return std::unexpected(TunnelError::from_client_error(std::move(subscription.error())));

  auto id_channel = std::make_shared<FollowIdChannel>(app.runtime, 1);
  IdHandOver hand_over(id_channel);
  auto relay =
      core::daemon::spawn_stoppable(app.runtime, relay_followed_log(app.shell, std::move(*subscription), id_channel));
  std::uint32_t follow = daemon->register_follow(std::move(relay));
  hand_over.send(follow);
  co_return follow;
}

}  // namespace varlo::core::commands
