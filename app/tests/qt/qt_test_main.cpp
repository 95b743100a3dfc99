#include <gtest/gtest.h>

#include <QApplication>

// The Qt tests need an application object for queued calls, menus and pictures; they run on the offscreen platform
// unless told otherwise, so no display is needed.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
