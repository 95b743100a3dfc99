#include "qt/qt_notifier.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "core/log.hpp"
#include "qt/main_thread.hpp"

namespace varlo::qt {

namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr char INTERFACE[] = "org.freedesktop.Notifications";

}  // namespace

QtNotifier::QtNotifier(QString app_name) : app_name_(std::move(app_name)) {}

void QtNotifier::notify(std::string_view title, std::string_view body) {
  post_to_main([this, note = Note{to_qstring(title), to_qstring(body)}] { send(note); });
}

void QtNotifier::warn_once(const QString& reason) {
  if (warned_) return;
  warned_ = true;
  core::log::shell()->warn("could not show a notification: {}", reason.toStdString());
}

void QtNotifier::send(Note note) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    warn_once("no session bus");
    return;
  }
  if (markup_ == Markup::plain || markup_ == Markup::markup) {
    deliver(note);
    return;
  }
  waiting_.push_back(std::move(note));
  if (markup_ == Markup::asking) return;
  markup_ = Markup::asking;
  // Whether the service reads markup in the body decides how the body is written.
  auto question = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QStringList> reply = *finished;
    finished->deleteLater();
    if (reply.isError()) {
      markup_ = Markup::unknown;
      waiting_.clear();
      warn_once(reply.error().message());
      return;
    }
    markup_ = reply.value().contains("body-markup") ? Markup::markup : Markup::plain;
    for (const auto& waiting : std::exchange(waiting_, {}))
      deliver(waiting);
  });
}

void QtNotifier::deliver(const Note& note) {
  QString body = note.body;
  if (markup_ == Markup::markup) {
    QByteArray utf8 = body.toUtf8();
    body = to_qstring(core::shell::escape_notification_markup(std::string_view(utf8.constData(), utf8.size())));
  }
  auto message = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
  message << app_name_ << quint32(0) << QString() << note.title << body << QStringList() << QVariantMap() << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (finished->isError()) warn_once(finished->error().message());
  });
}

}  // namespace varlo::qt
