#pragma once

#include <atomic>
#include <functional>

#include "core/shell/app_control.hpp"

namespace varlo::qt {

// Ends the Qt event loop from any thread. Before the loop ends, `on_exit_requested` runs on the main thread.
class QtAppControl final : public core::shell::AppControl {
 public:
  explicit QtAppControl(std::function<void()> on_exit_requested) : on_exit_requested_(std::move(on_exit_requested)) {}
  void exit(int code) override;
  void restart() override;
  bool restart_requested() const { return restart_.load(); }

 private:
  std::function<void()> on_exit_requested_;
  std::atomic<bool> restart_{false};
};

}  // namespace varlo::qt
