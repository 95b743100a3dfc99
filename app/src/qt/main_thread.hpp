#pragma once

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace varlo::qt {

// Carries `action` to the main thread's event loop, behind every action posted before it, and returns at once. Without
// an application (after its end) the action is dropped.
template <class F>
void post_to_main(F&& action) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<F>(action), Qt::QueuedConnection);
}

inline bool on_main_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

inline QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace varlo::qt
