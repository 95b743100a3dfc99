#include "fake_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varlo_test {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error instead of SIGPIPE, and any result of zero or less gives false.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string lower(std::string text) {
  // Each char goes through unsigned char because tolower on a negative char value is undefined.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

FakeHttpServer::FakeHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("fake http: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("fake http: cannot listen on 127.0.0.1");
  // The port was 0, so getsockname is the only way to learn which port the system picked.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, once the listener and port_ are ready.
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Set first so that serve, a hanging response and a held body all leave their loops; serve
  // notices it within one 100 ms poll.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string FakeHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeHttpServer::set(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

void FakeHttpServer::serve_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
}

void FakeHttpServer::pace(std::chrono::milliseconds between_pieces) {
  std::lock_guard lock(mutex_);
  between_pieces_ = between_pieces;
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::release() {
  released_ = true;
}

void FakeHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Connections are answered one at a time on this thread, so a hanging or held response delays
    // every later connection.
    answer(connection);
    ::close(connection);
  }
}

void FakeHttpServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head, or until 64 KiB have arrived. A peer that stays
  // silent for 5 s or closes gets no answer. Body bytes that arrive with the head are ignored.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd waiting{connection, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return;
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  Request request;
  // Only the head is parsed. The first line gives the method and the path, query included. Every
  // later line with a colon becomes a header with its name in lower case and leading spaces
  // stripped from its value; a repeated header keeps its last value.
  std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[lower(line.substr(0, colon))] = value;
  }

  Response response{.status = 404, .reason = "Not Found", .body = "not found", .content_type = "text/plain"};
  std::chrono::milliseconds between_pieces{0};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    between_pieces = between_pieces_;
    // An exact path entry takes precedence over the folder. The folder is used only for paths
    // longer than "/" that contain no "..". For example, "/a/b.bin" opens folder/a/b.bin and is
    // served as a default 200 Response.
    if (auto found = responses_.find(request.path); found != responses_.end()) {
      response = found->second;
    } else if (folder_ && request.path.find("..") == std::string::npos && request.path.size() > 1) {
      std::ifstream file(*folder_ / request.path.substr(1), std::ios::binary);
      if (file) response = {.body = std::string(std::istreambuf_iterator<char>(file), {})};
    }
  }

  // The wait happens outside the lock, and once the server stops, the connection closes with no
  // reply at all.
  while (response.hang && !stopping_)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (response.hang) return;

  std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  reply += "Content-Type: " + response.content_type + "\r\nConnection: close\r\n";
  // The length always counts the full body, even when cut_after sends less, so the client sees a
  // short transfer.
  if (response.content_length && response.status != 204)
    reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  reply += "\r\n";
  if (!send_all(connection, reply)) return;
  if (request.method == "HEAD" || response.status == 204) return;
  std::string_view body = response.body;
  if (response.cut_after) body = body.substr(0, *response.cut_after);
  // Sent in pieces so that the client sees a transfer in progress.
  constexpr std::size_t PIECE = 65536;
  for (std::size_t at = 0; at < body.size();) {
    if (at > 0 && between_pieces.count() > 0) std::this_thread::sleep_for(between_pieces);
    // This check fires only when a piece boundary lands exactly on hold_after, which the
    // shortening below ensures. For example, hold_after 100000 sends 65536 bytes, then 34464, then
    // waits for release. A hold of 0 waits before any byte is sent; a hold beyond the body's end
    // never triggers.
    if (response.hold_after && at == *response.hold_after) {
      while (!released_ && !stopping_)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // If the server stops before release, the connection is closed without the rest of the body.
      if (!released_) return;
    }
    std::size_t piece = PIECE;
    if (response.hold_after && at < *response.hold_after) piece = std::min(piece, *response.hold_after - at);
    if (!send_all(connection, body.substr(at, piece))) return;
    at += piece;
  }
}

}  // namespace varlo_test
