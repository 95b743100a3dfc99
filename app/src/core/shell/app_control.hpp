#pragma once

namespace varlo::core::shell {

// Ends or restarts the application. Implemented by the GUI layer.
//
// Any thread; the implementation asks the main thread's event loop to end, so the exit runs its ordinary path (the
// run-event handler, then the shell's own clean-up) and the call returns at once.
class AppControl {
 public:
  virtual ~AppControl() = default;
  virtual void exit(int code) = 0;
  // Ends the event loop and starts the program again once it has exited.
  virtual void restart() = 0;
};

}  // namespace varlo::core::shell
