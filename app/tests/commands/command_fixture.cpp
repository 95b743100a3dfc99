/*
 * Builds the command test fixture around the dispatcher. The constructor registers the daemon,
 * pending update and updater environment with the state manager. invoke_later hands an invocation
 * to the dispatcher while counting invocations and answers under one mutex, and invoke wraps it
 * with a promise to wait for the single answer. The destructor waits, at most GENEROUS, for the
 * answer count to reach the invocation count before it stops the runtime and drops the client.
 */
#include "command_fixture.hpp"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/commands/dispatcher.hpp"
#include "support/polling.hpp"

namespace varlo::core::testing {

namespace asio = boost::asio;

CommandTest::CommandTest() {
  fake.mount_page_events();
  state.manage(daemon, "Daemon");
  state.manage(pending, "PendingUpdate");
  state.manage(updater_environment, "Updater");
}

CommandTest::~CommandTest() {
  {
    std::unique_lock lock(mutex_);
    // Waiting before the runtime stops lets answers still being produced on its workers arrive;
    // the check below then reports any that never came.
    answered_.wait_for(lock, GENEROUS, [this] { return answers_ >= invocations_; });
  }
  runtime.stop();
  // The client's socket belongs to the runtime: let it go while the runtime's objects still exist.
  daemon->set_client(nullptr);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(answers_, invocations_) << "every invocation taken is answered exactly once";
}

void CommandTest::connect(std::chrono::steady_clock::duration request_timeout) {
  varlo_rpc::ClientOptions options;
  options.request_timeout = request_timeout;
  options.handshake_timeout = GENEROUS;
  // use_future with get() blocks the test thread until the connecting coroutine has finished on
  // the runtime's executor.
  auto client =
      asio::co_spawn(runtime.executor(),
                     varlo_rpc::connect_to_socket(fake_daemon.socket(), {varlo_rpc::ClientKind::Desktop, {}}, options),
                     asio::use_future)
          .get();
  // ASSERT_TRUE in a void function returns from connect only, leaving Daemon without a client.
  ASSERT_TRUE(client) << client.error().message;
  daemon->set_client(std::make_shared<varlo_rpc::DaemonClient>(std::move(*client)));
}

bool CommandTest::invoke_later(const std::string& command, const std::string& payload,
                               std::function<void(CommandAnswer)> on_answer) {
  // The answer is counted after the caller's handler has run, so the destructor's wait also covers
  // that handler.
  commands::Invocation invocation{command, payload, "main", [this, on_answer = std::move(on_answer)](CommandAnswer a) {
                                    on_answer(std::move(a));
                                    std::lock_guard lock(mutex_);
                                    ++answers_;
                                    answered_.notify_all();
                                  }};
  {
    std::lock_guard lock(mutex_);
    // Counted before dispatch, so an answer delivered on a worker before dispatch_command returns
    // never leaves answers_ ahead of invocations_.
    ++invocations_;
  }
  bool taken = commands::dispatch_command(app, invocation);
  // A name the dispatcher does not take is never answered, so its count is withdrawn to keep the
  // destructor's equality.
  if (!taken) {
    std::lock_guard lock(mutex_);
    --invocations_;
  }
  return taken;
}

Answered CommandTest::invoke(const std::string& command, const std::string& payload) {
  // Held by shared_ptr because std::function needs a copyable callable, and a promise can only be
  // moved.
  auto answer = std::make_shared<std::promise<CommandAnswer>>();
  auto future = answer->get_future();
  Answered answered;
  answered.taken = invoke_later(command, payload, [answer](CommandAnswer a) { answer->set_value(std::move(a)); });
  // The answer stays empty when the name was not taken or no answer came within GENEROUS; get() is
  // called only on a ready future.
  if (answered.taken && future.wait_for(GENEROUS) == std::future_status::ready) answered.answer = future.get();
  return answered;
}

std::vector<std::string> CommandTest::trace_once(std::size_t entries) {
  // After GENEROUS, whatever entries exist are returned, possibly fewer than asked.
  eventually([&] { return fake.trace.entries().size() >= entries; }, GENEROUS);
  return fake.trace.entries();
}

}  // namespace varlo::core::testing
