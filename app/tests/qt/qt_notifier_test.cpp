/*
 * Checks QtNotifier against a fake notification service on the session bus and, where no session
 * bus exists, against the captured log. Each test runs the event loop until the service or the log
 * reaches the expected state instead of sleeping, and the helper's deadline only turns a hang into
 * a failure. The bus tests fail with a hint when the fake cannot register. The no-bus tests skip
 * when a bus exists, so the two groups need different environments.
 */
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
  // With body-markup the body must arrive with &, < and > written as entities; with plain body
  // support it arrives unchanged, and the title is unescaped in both cases.
  const Case cases[] = {
      {{"body", "body-markup"}, "&lt;b&gt;api&lt;/b&gt; &amp; co stopped working"},
      {{"body"}, "<b>api</b> & co stopped working"},
  };
  for (const auto& c : cases) {
    FakeNotificationService service(c.capabilities);
    ASSERT_TRUE(service.registered()) << "run under dbus-run-session";
    QtNotifier notifier("Varlo");
    notifier.notify({"Varlo <1.2> is available", "<b>api</b> & co stopped working"});
    notifier.notify({"second", "plain"});
    // Fields are read only after both notifications have arrived, since they reach the service
    // only as the event loop runs.
    ASSERT_TRUE(process_events_until([&] { return service.received().size() == 2; }));
    auto received = service.received();
    EXPECT_EQ(received[0].app_name, "Varlo");
    EXPECT_EQ(received[0].summary, "Varlo <1.2> is available");
    EXPECT_EQ(received[0].body, c.body);
    EXPECT_EQ(received[1].summary, "second");
  }
}

// Each key's bubble is updated in place: the id the service gave its last notification is the one the next replaces.
TEST(QtNotifier, ANotificationReplacesTheLastOfItsKey) {
  FakeNotificationService service({"body"});
  ASSERT_TRUE(service.registered()) << "run under dbus-run-session";
  QtNotifier notifier("Varlo");
  // The fake gives "a down" id 1, "b down" 2 and the keyless "alone" 3, so "a down again" must
  // replace 1 and "b down again" 2, and "alone" replaces nothing.
  const std::pair<const char*, std::optional<std::string>> sent[] = {
      {"a down", "a"}, {"b down", "b"}, {"alone", std::nullopt}, {"a down again", "a"}, {"b down again", "b"}};
  for (const auto& [title, key] : sent) {
    notifier.notify({title, "", key});
    // Each notification is awaited before the next is sent, so the service has already answered
    // with the id the key's next notification replaces.
    ASSERT_TRUE(process_events_until([&] {
      return !service.received().empty() && service.received().back().summary == title;
    })) << title;
  }
  std::vector<std::pair<QString, uint>> replaced;
  for (const auto& note : service.received())
    replaced.emplace_back(note.summary, note.replaces_id);
  EXPECT_EQ(replaced, (std::vector<std::pair<QString, uint>>{
                          {"a down", 0}, {"b down", 0}, {"alone", 0}, {"a down again", 1}, {"b down again", 2}}));
}

// The next notification of a key waits for the service's answer to the last; only the latest waits, and other keys
// go on meanwhile.
TEST(QtNotifier, TheNextNotificationOfAKeyWaitsForTheAnswerToTheLast) {
  FakeNotificationService service({"body"});
  ASSERT_TRUE(service.registered()) << "run under dbus-run-session";
  // With answers held, "a 1" has no id yet, so key a's next notification has nothing it can
  // replace.
  service.hold_answers(true);
  QtNotifier notifier("Varlo");
  notifier.notify({"a 1", "", "a"});
  ASSERT_TRUE(process_events_until([&] { return service.received().size() == 1; }));
  notifier.notify({"a 2", "", "a"});
  // "a 3" supersedes the waiting "a 2", which the expected list at the end never shows.
  notifier.notify({"a 3", "", "a"});
  notifier.notify({"b 1", "", "b"});
  // The notifications go in call order: "b 1" arriving second shows that "a 2" and "a 3" wait.
  ASSERT_TRUE(process_events_until([&] { return service.received().size() == 2; }));
  EXPECT_EQ(service.received()[1].summary, "b 1");

  service.hold_answers(false);
  // Releasing the held answers gives "a 1" id 1 and "b 1" id 2, so the waiting "a 3" goes out
  // replacing 1, and "b 2" replaces 2.
  service.answer_held();
  notifier.notify({"b 2", "", "b"});
  ASSERT_TRUE(process_events_until([&] { return service.received().size() == 4; }));
  std::vector<std::pair<QString, uint>> received;
  for (const auto& note : service.received())
    received.emplace_back(note.summary, note.replaces_id);
  EXPECT_EQ(received, (std::vector<std::pair<QString, uint>>{{"a 1", 0}, {"b 1", 0}, {"a 3", 1}, {"b 2", 2}}));
}

TEST(QtNotifier, NoSessionBusSaysNothingForANotificationThatAsksSo) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "run without DBUS_SESSION_BUS_ADDRESS";
  core::testing::LogCapture log({core::log::SHELL_TARGET});
  QtNotifier quiet("Varlo");
  // log_failure false asks that this notification's failure leave no warning.
  quiet.notify({.title = "a", .body = "b", .log_failure = false});
  // Handled after the quiet one: its warning is the only one.
  QtNotifier notifier("Varlo");
  notifier.notify({"c", "d"});
  ASSERT_TRUE(process_events_until([&] { return log.text().find("no session bus") != std::string::npos; }));
  std::string text = log.text();
  // find and rfind agree only when the phrase occurs once, so the quiet notifier added no warning
  // of its own.
  EXPECT_EQ(text.find("no session bus"), text.rfind("no session bus"));
}

TEST(QtNotifier, NoSessionBusLogsAWarningOnceAndGoesOn) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "run without DBUS_SESSION_BUS_ADDRESS";
  core::testing::LogCapture log({core::log::SHELL_TARGET});
  QtNotifier notifier("Varlo");
  notifier.notify({"a", "b"});
  notifier.notify({"c", "d"});
  ASSERT_TRUE(process_events_until([&] { return log.text().find("no session bus") != std::string::npos; }));
  // One more pass lets a second warning, if any, reach the log before the count.
  QCoreApplication::processEvents();
  std::string text = log.text();
  // Two failed notifications from one notifier must leave a single warning.
  EXPECT_EQ(text.find("could not show a notification: no session bus"),
            text.rfind("could not show a notification: no session bus"));
}

}  // namespace
}  // namespace varlo::qt
