#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/shell/notifier.hpp"

namespace varlo::qt {

// System notifications over the session bus (org.freedesktop.Notifications). The body goes out as plain text: when
// the service reads markup, it is escaped first. Without a session bus or a service, a warning is logged once and the
// notifications are dropped. Nothing here waits for the bus.
class QtNotifier final : public QObject, public core::shell::Notifier {
  Q_OBJECT
 public:
  explicit QtNotifier(QString app_name);
  void notify(std::string_view title, std::string_view body) override;

 private:
  struct Note {
    QString title;
    QString body;
  };
  // Main thread from here on.
  void send(Note note);
  void deliver(const Note& note);
  void warn_once(const QString& reason);

  QString app_name_;
  enum class Markup { unknown, asking, plain, markup } markup_ = Markup::unknown;
  std::vector<Note> waiting_;
  bool warned_ = false;
};

}  // namespace varlo::qt
