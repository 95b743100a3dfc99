/*
 * Notifications are posted to the main thread. The first one there asks the service for its
 * capabilities, and later ones wait in waiting_ until the answer settles markup_. After that,
 * notes go straight to deliver. Each replace key sends one Notify at a time, and answered records
 * the returned id before sending the note held meanwhile.
 */
#include "qt/qt_notifier.hpp"

#include <algorithm>
#include <utility>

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

void QtNotifier::notify(core::shell::Notification notification) {
  Note note{to_qstring(notification.title), to_qstring(notification.body), std::nullopt, notification.log_failure};
  if (notification.replace_key) note.key = to_qstring(*notification.replace_key);
  post_to_main([this, note = std::move(note)] { send(note); });
}

void QtNotifier::warn_once(const QString& reason) {
  if (warned_) return;
  warned_ = true;
  core::log::shell()->warn("could not show a notification: {}", reason.toStdString());
}

void QtNotifier::send(Note note) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (note.log_failure) warn_once("no session bus");
    return;
  }
  if (markup_ == Markup::plain || markup_ == Markup::markup) {
    deliver(std::move(note));
    return;
  }
  waiting_.push_back(std::move(note));
  // A question is already pending, so this note joins the queue and goes out with the rest.
  if (markup_ == Markup::asking) return;
  markup_ = Markup::asking;
  // Whether the service reads markup in the body decides how the body is written.
  auto question = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QStringList> reply = *finished;
    finished->deleteLater();
    if (reply.isError()) {
      // Back to unknown so the next send asks again. The queued notes are dropped, with a warning
      // only if one of them wanted failures logged.
      markup_ = Markup::unknown;
      if (std::ranges::any_of(std::exchange(waiting_, {}), &Note::log_failure)) warn_once(reply.error().message());
      return;
    }
    markup_ = reply.value().contains("body-markup") ? Markup::markup : Markup::plain;
    for (auto& waiting : std::exchange(waiting_, {}))
      deliver(std::move(waiting));
  });
}

void QtNotifier::deliver(Note note) {
  quint32 replaces = 0;
  if (note.key) {
    // At the cap, a new key first clears every idle bubble. Bubbles still sending stay, so if all
    // 256 are busy the map grows past the cap.
    if (bubbles_.size() >= MAX_BUBBLES && !bubbles_.contains(*note.key))
      std::erase_if(bubbles_, [](const auto& entry) { return !entry.second.sending; });
    Bubble& bubble = bubbles_[*note.key];
    if (bubble.sending) {
      // Only the newest waits: a third note for a key still sending overwrites the second.
      bubble.next = std::move(note);
      return;
    }
    bubble.sending = true;
    // Zero for a key never answered, which asks the service for a fresh bubble.
    replaces = bubble.id;
  }
  QString body = note.body;
  if (markup_ == Markup::markup) {
    QByteArray utf8 = body.toUtf8();
    body = to_qstring(core::shell::escape_notification_markup(std::string_view(utf8.constData(), utf8.size())));
  }
  auto message = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
  // Notify's arguments in order: app name, id to replace, empty icon, summary, body, no actions,
  // no hints, and -1 to leave the timeout to the server.
  message << app_name_ << replaces << QString() << note.title << body << QStringList() << QVariantMap() << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, note = std::move(note)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<quint32> reply = *finished;
            if (reply.isError() && note.log_failure) warn_once(reply.error().message());
            // A failed call keeps the bubble's old id but still frees the key for its next note.
            answered(note, reply.isError() ? std::nullopt : std::optional<quint32>(reply.value()));
          });
}

void QtNotifier::answered(const Note& note, std::optional<quint32> id) {
  if (!note.key) return;
  auto bubble = bubbles_.find(*note.key);
  if (bubble == bubbles_.end()) return;
  bubble->second.sending = false;
  if (id) bubble->second.id = *id;
  // The held note goes out now, replacing the id just stored.
  if (auto next = std::exchange(bubble->second.next, std::nullopt)) deliver(std::move(*next));
}

}  // namespace varlo::qt
