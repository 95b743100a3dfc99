/*
 * Exports the fake on its own named session-bus connection under the standard notifications path
 * and service name, records every Notify call, and answers each one with an id either at once or
 * later through answer_held. The constructor registers the object and then the service, and the
 * destructor undoes both and drops the connection.
 */
#include "fake_notification_service.hpp"

namespace varlo::qt::testing {

namespace {
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr char CONNECTION[] = "fake-notification-service";
}  // namespace

FakeNotificationService::FakeNotificationService(QStringList capabilities)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION)),
      capabilities_(std::move(capabilities)) {
  // The && chain stops at the first failure, so the service name is claimed only once the object
  // is exported, and registered_ stays false otherwise.
  registered_ = bus_.isConnected() && bus_.registerObject(PATH, this, QDBusConnection::ExportAllSlots) &&
                bus_.registerService(SERVICE);
}

FakeNotificationService::~FakeNotificationService() {
  bus_.unregisterService(SERVICE);
  bus_.unregisterObject(PATH);
  QDBusConnection::disconnectFromBus(CONNECTION);
}

QStringList FakeNotificationService::GetCapabilities() {
  return capabilities_;
}

uint FakeNotificationService::Notify(const QString& app_name, uint replaces_id, const QString&, const QString& summary,
                                     const QString& body, const QStringList&, const QVariantMap&, int) {
  received_.push_back({app_name, summary, body, replaces_id});
  // New ids count up from 1, so the first two new notifications get 1 and 2, while a replacing
  // call is answered with the id it replaces.
  const uint id = replaces_id != 0 ? replaces_id : ++last_id_;
  if (hold_) {
    // The returned id is then not sent; the kept message is answered from held_ instead.
    setDelayedReply(true);
    held_.emplace_back(message(), id);
  }
  return id;
}

void FakeNotificationService::answer_held() {
  for (const auto& [call, id] : std::exchange(held_, {}))
    bus_.send(call.createReply(QVariant::fromValue(id)));
}

}  // namespace varlo::qt::testing
