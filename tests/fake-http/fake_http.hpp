#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varlo_test {

// A loopback HTTP/1.1 server for the update tests: listens on 127.0.0.1 only, on a port of the system's choosing,
// and answers GET requests from a table of scripted responses, one connection at a time, closing each after its
// answer. Every request is recorded. Paths without a response answer 404.
class FakeHttpServer {
 public:
  struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string content_type = "application/octet-stream";
    // Sends "Content-Length"; without it the end of the body is the end of the connection.
    bool content_length = true;
    // Sends only this many bytes of the body (with the full Content-Length), then closes: a transfer cut short.
    std::optional<std::size_t> cut_after;
    // Reads the request and never answers while the server lives: a server that hangs.
    bool hang = false;
    // Sends only this many bytes of the body, then holds the rest back until `release`: a transfer caught half-way.
    std::optional<std::size_t> hold_after;
  };

  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;

  void set(const std::string& path, Response response);
  // Serves every file under `folder` at "/" + its relative path.
  void serve_folder(const std::filesystem::path& folder);
  // Waits this long between two pieces of a body, so that a large transfer takes a while to watch.
  void pace(std::chrono::milliseconds between_pieces);

  std::vector<Request> requests() const;
  // Lets every response held half-way go on, those to come included.
  void release();

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Response> responses_;
  std::optional<std::filesystem::path> folder_;
  std::chrono::milliseconds between_pieces_{0};
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace varlo_test
