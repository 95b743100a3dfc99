/*
 * Runs one io_context on a fixed pool of threads. The work guard keeps idle workers from
 * returning; stop drops it, stops the context and joins them.
 */
#include "core/startup/runtime.hpp"

namespace varlo::core::startup {

Runtime::Runtime(unsigned workers) : work_(io_.get_executor()) {
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
}

}  // namespace varlo::core::startup
