/*
 * Both calls post the exit request hook and the loop's end to the main thread; restart first
 * raises its flag, then exits with 0.
 */
#include "qt/qt_app_control.hpp"

#include <QCoreApplication>

#include "qt/main_thread.hpp"

namespace varlo::qt {

void QtAppControl::exit(int code) {
  post_to_main([this, code] {
    if (on_exit_requested_) on_exit_requested_();
    QCoreApplication::exit(code);
  });
}

void QtAppControl::restart() {
  restart_ = true;
  exit(0);
}

}  // namespace varlo::qt
