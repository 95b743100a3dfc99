#include "qt/qt_notifier.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include "core/log.hpp"
#include "event_loop.hpp"
#include "fake_notification_service.hpp"
#include "support/log_capture.hpp"

namespace varlo::qt {
namespace {

using testing::FakeNotificationService;
using testing::process_events_until;

TEST(QtNotifier, SendsTheTitleAsIsAndEscapesTheBodyForAServiceThatReadsMarkup) {
  struct Case {
    QStringList capabilities;
    QString body;
  };
  const Case cases[] = {
      {{"body", "body-markup"}, "&lt;b&gt;api&lt;/b&gt; &amp; co stopped working"},
      {{"body"}, "<b>api</b> & co stopped working"},
  };
  for (const auto& c : cases) {
    FakeNotificationService service(c.capabilities);
    ASSERT_TRUE(service.registered()) << "run under dbus-run-session";
    QtNotifier notifier("Varlo");
    notifier.notify("Varlo <1.2> is available", "<b>api</b> & co stopped working");
    notifier.notify("second", "plain");
    ASSERT_TRUE(process_events_until([&] { return service.received().size() == 2; }));
    auto received = service.received();
    EXPECT_EQ(received[0].app_name, "Varlo");
    EXPECT_EQ(received[0].summary, "Varlo <1.2> is available");
    EXPECT_EQ(received[0].body, c.body);
    EXPECT_EQ(received[1].summary, "second");
  }
}

TEST(QtNotifier, NoSessionBusLogsAWarningOnceAndGoesOn) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "run without DBUS_SESSION_BUS_ADDRESS";
  core::testing::LogCapture log({core::log::SHELL_TARGET});
  QtNotifier notifier("Varlo");
  notifier.notify("a", "b");
  notifier.notify("c", "d");
  ASSERT_TRUE(process_events_until([&] { return log.text().find("no session bus") != std::string::npos; }));
  QCoreApplication::processEvents();
  std::string text = log.text();
  EXPECT_EQ(text.find("could not show a notification: no session bus"),
            text.rfind("could not show a notification: no session bus"));
}

}  // namespace
}  // namespace varlo::qt
