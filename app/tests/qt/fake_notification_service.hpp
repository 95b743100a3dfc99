#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace varlo::qt::testing {

// A notification service on the session bus that records what it is sent. It answers each notification with its id:
// the one it replaces, or a new one; while it holds its answers, they wait until `answer_held`. It has a bus
// connection of its own, so the process's notifiers reach it through the bus as they would reach a real service.
class FakeNotificationService final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Note {
    QString app_name;
    QString summary;
    QString body;
    uint replaces_id = 0;
  };

  explicit FakeNotificationService(QStringList capabilities);
  ~FakeNotificationService() override;
  bool registered() const { return registered_; }
  const std::vector<Note>& received() const { return received_; }
  void hold_answers(bool hold) { hold_ = hold; }
  // Sends the answers held so far, in order.
  void answer_held();

 public slots:
  QStringList GetCapabilities();
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  std::vector<Note> received_;
  std::vector<std::pair<QDBusMessage, uint>> held_;  // a notification and the id it is to be answered with
  uint last_id_ = 0;
  bool hold_ = false;
  bool registered_ = false;
};

}  // namespace varlo::qt::testing
