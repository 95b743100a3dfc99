#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include <QObject>

#include "core/desktop/single_instance.hpp"

class QLocalServer;
class QLocalSocket;

namespace varlo::qt {

// The running instance's side of the single-instance facility: it holds the per-user lock and listens on the local
// socket beside it; each hand-over of a later launch reaches `on_handover` on the main thread, once the event loop
// runs.
class SingleInstanceServer final : public QObject {
  Q_OBJECT
 public:
  using OnHandover = std::function<void(const core::desktop::Handover&)>;

  // Makes this process the running instance, or hands `handover` to the one that runs and answers the exit code for
  // this process: 0 once the running instance took it, 1 when it could not be reached within HANDOVER_TIMEOUT.
  // When the facility cannot work at all (no runtime folder, no lock file) the process runs on without it and a
  // warning says why.
  static std::variant<std::unique_ptr<SingleInstanceServer>, int> claim(std::string_view identifier,
                                                                        const core::desktop::Handover& handover,
                                                                        OnHandover on_handover);

  ~SingleInstanceServer() override;
  // Stops listening and lets the lock go, so a new process can take over (a restart).
  void release();

 private:
  SingleInstanceServer(std::optional<core::desktop::InstanceLock> lock, OnHandover on_handover);
  bool listen(const QString& path);
  void accept(QLocalSocket* peer);

  std::optional<core::desktop::InstanceLock> lock_;
  OnHandover on_handover_;
  QLocalServer* server_ = nullptr;
};

}  // namespace varlo::qt
