#include "fake_notification_service.hpp"

namespace varlo::qt::testing {

namespace {
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
}  // namespace

FakeNotificationService::FakeNotificationService(QStringList capabilities) : capabilities_(std::move(capabilities)) {
  auto bus = QDBusConnection::sessionBus();
  registered_ = bus.isConnected() && bus.registerObject(PATH, this, QDBusConnection::ExportAllSlots) &&
                bus.registerService(SERVICE);
}

FakeNotificationService::~FakeNotificationService() {
  auto bus = QDBusConnection::sessionBus();
  bus.unregisterService(SERVICE);
  bus.unregisterObject(PATH);
}

QStringList FakeNotificationService::GetCapabilities() {
  return capabilities_;
}

uint FakeNotificationService::Notify(const QString& app_name, uint, const QString&, const QString& summary,
                                     const QString& body, const QStringList&, const QVariantMap&, int) {
  received_.push_back({app_name, summary, body});
  return static_cast<uint>(received_.size());
}

}  // namespace varlo::qt::testing
