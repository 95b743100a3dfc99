#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>

namespace varlo::qt::testing {

// Runs the event loop until `done` holds; false when it still does not after `limit` (which only bounds a failing
// test).
inline bool process_events_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace varlo::qt::testing
