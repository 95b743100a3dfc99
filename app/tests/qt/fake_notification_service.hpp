#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace varlo::qt::testing {

// A notification service on the session bus that records what it is sent.
class FakeNotificationService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Note {
    QString app_name;
    QString summary;
    QString body;
  };

  explicit FakeNotificationService(QStringList capabilities);
  ~FakeNotificationService() override;
  bool registered() const { return registered_; }
  const std::vector<Note>& received() const { return received_; }

 public slots:
  QStringList GetCapabilities();
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);

 private:
  QStringList capabilities_;
  std::vector<Note> received_;
  bool registered_ = false;
};

}  // namespace varlo::qt::testing
