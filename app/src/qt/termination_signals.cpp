/*
 * Turns SIGTERM and SIGINT into a call on the main thread through a non-blocking pipe: the handler
 * writes one byte and a socket notifier on the read end calls the callback.
 */
#include "qt/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace varlo::qt {

namespace {

int signal_pipe[2] = {-1, -1};

void on_termination(int) {
  char byte = 1;
  // Only async-signal-safe calls here; a full pipe already says what is needed.
  [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char drained[64];
    // Draining every byte makes several signals that arrive together one callback.
    while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
    }
    if (on_signal_) on_signal_();
  });
  struct sigaction action {};
  action.sa_handler = on_termination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Default handling is restored before the pipe closes, so a later signal never writes to a closed
// descriptor.
TerminationSignals::~TerminationSignals() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  delete notifier_;
  for (int& fd : signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace varlo::qt
