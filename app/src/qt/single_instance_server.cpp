/*
 * Makes one process per user the running instance and lets later launches hand their request over
 * to it. claim() takes the lock in the per-user runtime folder: the winner listens on a socket
 * beside it, a loser writes one hand-over line there and exits with 0 once a newline comes back.
 * Without a folder or lock file the process runs on unchecked. Each accepted peer must be the same
 * user and send its line within ten seconds.
 */
#include "qt/single_instance_server.hpp"

#include <chrono>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "core/log.hpp"

namespace varlo::qt {

using namespace core::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How long a connected peer may take to send its hand-over.
constexpr int PEER_TIMEOUT_MS = 10'000;

// Milliseconds until the deadline, never negative: 30 ms left gives 30, a passed deadline gives 0.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The later launch's side: reaches the running instance, retrying while it is still starting (it holds the lock
// before it listens), sends the hand-over and waits for the acknowledgement.
int hand_over(const QString& socket_path, const Handover& handover) {
  auto deadline = Clock::now() + HANDOVER_TIMEOUT;
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(socket_path);
    // Each try waits at most 500 ms, less when the deadline is nearer; a failed try is aborted and
    // retried after 50 ms until the deadline passes.
    if (socket.waitForConnected(std::min(remaining_ms(deadline), 500))) break;
    socket.abort();
    if (remaining_ms(deadline) == 0) {
      core::log::shell()->warn("could not reach the running instance: {}", socket.errorString().toStdString());
      return 1;
    }
    QThread::msleep(50);
  }
  socket.write(QByteArray::fromStdString(handover_line(handover)));
  socket.flush();
  while (!socket.canReadLine() && remaining_ms(deadline) > 0) {
    // Stops early only when the wait fails and the connection has gone; a wait that merely timed
    // out ends the loop through the deadline check.
    if (!socket.waitForReadyRead(remaining_ms(deadline)) && socket.state() != QLocalSocket::ConnectedState) break;
  }
  if (!socket.canReadLine()) {
    core::log::shell()->warn("the running instance did not take the launch over");
    return 1;
  }
  return 0;
}

}  // namespace

std::variant<std::unique_ptr<SingleInstanceServer>, int> SingleInstanceServer::claim(std::string_view identifier,
                                                                                     const Handover& handover,
                                                                                     OnHandover on_handover) {
  auto folder = instance_folder(identifier);
  if (!folder) {
    core::log::shell()->warn("running without the single-instance check: {}", folder.error());
    return std::unique_ptr<SingleInstanceServer>(new SingleInstanceServer(std::nullopt, std::move(on_handover)));
  }
  auto lock = InstanceLock::try_acquire(*folder / INSTANCE_LOCK_FILE);
  if (!lock) {
    core::log::shell()->warn("running without the single-instance check: {}", lock.error());
    return std::unique_ptr<SingleInstanceServer>(new SingleInstanceServer(std::nullopt, std::move(on_handover)));
  }
  const QString socket_path = QString::fromStdString((*folder / INSTANCE_SOCKET_FILE).native());
  // The lock is held by another process, so this one hands over and returns its exit code instead
  // of a server.
  if (!*lock) return hand_over(socket_path, handover);

  std::unique_ptr<SingleInstanceServer> server(new SingleInstanceServer(std::move(**lock), std::move(on_handover)));
  // A failed listen still keeps the lock, so later launches cannot connect and exit with 1 after
  // HANDOVER_TIMEOUT.
  if (!server->listen(socket_path))
    core::log::shell()->warn("later launches cannot reach this instance: {}",
                             server->server_->errorString().toStdString());
  return server;
}

SingleInstanceServer::SingleInstanceServer(std::optional<InstanceLock> lock, OnHandover on_handover)
    : lock_(std::move(lock)), on_handover_(std::move(on_handover)) {}

SingleInstanceServer::~SingleInstanceServer() {
  release();
}

bool SingleInstanceServer::listen(const QString& path) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, this process is the only one that may use the socket: a file left by one that crashed goes.
  QLocalServer::removeServer(path);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection())
      accept(peer);
  });
  return server_->listen(path);
}

void SingleInstanceServer::accept(QLocalSocket* peer) {
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  // Peers of another user are dropped at once.
  if (!peer_is_same_user(static_cast<int>(peer->socketDescriptor()))) {
    peer->abort();
    return;
  }
  // The timer has the peer as its context, so it goes away with a peer that finished earlier.
  QTimer::singleShot(PEER_TIMEOUT_MS, peer, [peer] { peer->abort(); });
  auto reader = std::make_shared<HandoverReader>();
  connect(peer, &QLocalSocket::readyRead, this, [this, peer, reader] {
    // Bytes after the line are not ours to act on: the hand-over is taken once.
    const bool waiting = reader->status() == HandoverReader::Status::incomplete;
    QByteArray bytes = peer->readAll();
    if (!waiting) return;
    switch (reader->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      case HandoverReader::Status::incomplete:
        return;
      case HandoverReader::Status::too_large:
        peer->abort();
        return;
      case HandoverReader::Status::complete:
        break;
    }
    // The newline acknowledges even a malformed hand-over, so the later launch exits with 0 either
    // way.
    peer->write("\n");
    peer->flush();
    peer->disconnectFromServer();
    if (!reader->handover()) {
      core::log::shell()->warn("ignored a malformed hand-over from a later launch");
      return;
    }
    if (on_handover_) on_handover_(*reader->handover());
  });
}

void SingleInstanceServer::release() {
  // A second call, such as the destructor's after an explicit release(), finds nothing left to do.
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  lock_.reset();
}

}  // namespace varlo::qt
