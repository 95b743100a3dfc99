#include "qt/single_instance_server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "event_loop.hpp"

// The running instance against later launches that do not behave: garbage, lines too long in many pieces, peers that
// vanish mid-line or send more than one line. It takes at most one hand-over per peer and keeps serving.
namespace varlo::qt {
namespace {

using core::desktop::Handover;
using core::desktop::HANDOVER_LIMIT;
using core::desktop::handover_line;
using testing::process_events_until;

constexpr std::string_view IDENTIFIER = "dev.varlo.single-instance-test";

// A later launch speaking on the socket byte by byte, without Qt.
class Peer {
 public:
  explicit Peer(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { vanish(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  // Sends every byte while the server's loop runs; false once the server closed the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  // Runs the server's loop until the server ends the connection; what it wrote before.
  std::optional<std::string> read_until_closed() {
    std::string got;
    bool closed = process_events_until([&] {
      char buffer[256];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      return n == 0 || (n < 0 && errno != EAGAIN);
    });
    if (!closed) return std::nullopt;
    return got;
  }
  void vanish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class QtSingleInstanceTest : public ::testing::Test {
 protected:
  QtSingleInstanceTest() : saved_runtime_(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    auto claimed = SingleInstanceServer::claim(IDENTIFIER, {}, [this](const Handover& h) { received_.push_back(h); });
    if (auto* server = std::get_if<std::unique_ptr<SingleInstanceServer>>(&claimed)) server_ = std::move(*server);
  }
  ~QtSingleInstanceTest() override {
    server_.reset();
    qputenv("XDG_RUNTIME_DIR", saved_runtime_);
  }

  std::string socket_path() const {
    return (runtime_.path() + "/" + QString::fromUtf8(IDENTIFIER.data(), IDENTIFIER.size()) + "/instance.sock")
        .toStdString();
  }

  // A well-behaved launch after the hostile one: the server still takes hand-overs.
  void expect_still_serving() {
    const Handover good{{"varlo-desktop", "--hidden"}, "/home/me"};
    Peer peer(socket_path());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(handover_line(good)));
    EXPECT_EQ(peer.read_until_closed(), "\n");
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back(), good);
  }

  QTemporaryDir runtime_;
  QByteArray saved_runtime_;
  std::unique_ptr<SingleInstanceServer> server_;
  std::vector<Handover> received_;
};

TEST_F(QtSingleInstanceTest, GarbageIsAcknowledgedAndDropped) {
  ASSERT_TRUE(server_);
  Peer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.send(std::string("\x01\xff{\"args\":5}\0 not a hand-over\n", 30)));
  EXPECT_EQ(peer.read_until_closed(), "\n");
  EXPECT_TRUE(received_.empty());
  expect_still_serving();
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(QtSingleInstanceTest, ALineBeyondTheLimitInPiecesIsCutOff) {
  ASSERT_TRUE(server_);
  Peer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  const std::string piece(1024, 'x');
  std::size_t sent = 0;
  while (sent <= 2 * HANDOVER_LIMIT && peer.send(piece))
    sent += piece.size();
  // The server stopped reading somewhere past the limit and closed the connection without an answer.
  EXPECT_GT(sent, HANDOVER_LIMIT);
  EXPECT_EQ(peer.read_until_closed(), "");
  EXPECT_TRUE(received_.empty());
  expect_still_serving();
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(QtSingleInstanceTest, APeerVanishingMidLineLeavesNothing) {
  ASSERT_TRUE(server_);
  {
    Peer peer(socket_path());
    ASSERT_TRUE(peer.connected());
    std::string line = handover_line({{"varlo-desktop"}, "/"});
    ASSERT_TRUE(peer.send(line.substr(0, line.size() / 2)));
    peer.vanish();
  }
  // Let the server see the end before the next launch comes.
  process_events_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(received_.empty());
  expect_still_serving();
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(QtSingleInstanceTest, OnlyTheFirstLineOfAPeerIsTaken) {
  ASSERT_TRUE(server_);
  const Handover first{{"first"}, "/"};
  const std::string again = handover_line({{"again"}, "/"});
  Peer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  // More lines in the same piece as the first, then more once the first was taken and answered.
  ASSERT_TRUE(peer.send(handover_line(first) + again));
  ASSERT_TRUE(process_events_until([&] { return !received_.empty(); }));
  for (int i = 0; i < 20; ++i)
    peer.send(again);
  EXPECT_EQ(peer.read_until_closed(), "\n");
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_.front(), first);
}

}  // namespace
}  // namespace varlo::qt
