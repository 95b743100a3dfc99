#pragma once

#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace varlo::core::startup {

// The asynchronous runtime: one io_context run by a small pool of worker threads, carrying the app's tasks.
class Runtime {
 public:
  explicit Runtime(unsigned workers = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // Ends every task where it waits and joins the workers; the tasks' frames go with the io_context. Idempotent; never
  // called from a worker.
  void stop();

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

}  // namespace varlo::core::startup
