#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "core/shell/notifier.hpp"

namespace varlo::qt {

// System notifications over the session bus (org.freedesktop.Notifications). The body goes out as plain text: when
// the service reads markup, it is escaped first. Without a session bus or a service, a warning is logged once (for a
// notification that asks for it) and the notifications are dropped. Nothing here waits for the bus.
//
// Notifications with a replace key update one bubble: the id the service gave the key's last one goes with the next
// as the one it replaces. So that the id is known, the next one of a key goes only after the service answered the
// last; meanwhile only the latest waits.
class QtNotifier final : public QObject, public core::shell::Notifier {
  Q_OBJECT
 public:
  explicit QtNotifier(QString app_name);
  void notify(core::shell::Notification notification) override;

 private:
  struct Note {
    QString title;
    QString body;
    std::optional<QString> key;
    bool log_failure = true;
  };
  // One replace key's bubble: the id the service gave it (0 before), whether a notification of it awaits the
  // service's answer, and the latest one waiting for that answer.
  struct Bubble {
    quint32 id = 0;
    bool sending = false;
    std::optional<Note> next;
  };
  // The keys remembered at most; beyond, the bubbles with nothing under way are forgotten (their next notification
  // then stands alone).
  static constexpr std::size_t MAX_BUBBLES = 256;

  // Main thread from here on.
  void send(Note note);
  void deliver(Note note);
  void answered(const Note& note, std::optional<quint32> id);
  void warn_once(const QString& reason);

  QString app_name_;
  enum class Markup { unknown, asking, plain, markup } markup_ = Markup::unknown;
  std::vector<Note> waiting_;
  std::map<QString, Bubble> bubbles_;
  bool warned_ = false;
};

}  // namespace varlo::qt
