#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace varlo::qt {

// Turns SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) into `on_signal` on the main thread, so the app
// leaves through its ordinary exit: window state saved, run-event handler called.
class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals() override;

 private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varlo::qt
