#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A stand-in for the Varlo daemon: a WebSocket JSON-RPC server on a Unix socket that answers from a script,
// records the raw handshake and every request, and runs subscriptions whose items the test pushes. It runs on a
// thread of its own, so it serves a client whatever that client's threads do. It never logs what it receives.
namespace varlo_test {

// One WebSocket frame as the daemon writes it (unmasked); any opcode may be cast in.
enum class Opcode : std::uint8_t { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };
struct RawFrame {
  Opcode opcode = Opcode::text;
  std::string payload;
  bool fin = true;
};

// One scripted reply to one request.
struct Reply {
  enum class Kind : std::uint8_t { result, error, none, close, drop, raw, oversize, subscription, frames };
  Kind kind = Kind::result;
  std::string text;  // result: the result's JSON; raw: the frame; subscription: the subscription id's JSON
  std::int64_t code = 0;
  std::string message;
  std::optional<std::string> data;   // error: the `data` member's JSON, when there is one
  std::size_t size = 0;              // oversize: the frame's length in bytes
  std::vector<std::string> items;    // subscription: items pushed right after the answer, in one burst
  std::vector<RawFrame> raw_frames;  // frames
  std::chrono::milliseconds delay{0};
  std::string gate;  // held: sent only once the test releases this gate

  static Reply result(std::string json);
  static Reply error(std::int64_t code, std::string message, std::optional<std::string> data = {});
  static Reply none();                  // never answers
  static Reply close();                 // ends the connection with a WebSocket close
  static Reply drop();                  // cuts the socket without a close
  static Reply raw(std::string frame);  // sends the frame as given; "{id}" stands for the request's id
  static Reply oversize(std::size_t bytes);
  static Reply subscription(std::string id_json, std::vector<std::string> items = {});
  // Writes hand-made frames on the socket, past the WebSocket layer: any opcode, fragments, bytes that are not
  // UTF-8. "{id}" in a payload stands for the request's id.
  static Reply frames(std::vector<RawFrame> frames);
  // The same reply, sent after `delay`; later requests are served meanwhile.
  Reply after(std::chrono::milliseconds delay) &&;
  // The same reply, held until the test calls `release(gate)`; later requests are served meanwhile. Orders that a
  // test asserts are set by hand this way, not by a delay.
  Reply held(std::string gate) &&;
};

// How the opening handshake is answered.
enum class Handshake : std::uint8_t { accept, silent, reject, close };

struct Request {
  std::size_t connection = 0;         // 0 for the first connection
  std::string text;                   // the frame as received
  std::string method;                 // empty when the frame is not a JSON-RPC request
  std::string id;                     // JSON text
  std::optional<std::string> params;  // JSON text, members in their order
};

class FakeDaemon {
 public:
  struct Options {
    std::filesystem::path socket;
    Handshake handshake = Handshake::accept;
    unsigned reject_status = 403;
    bool record = true;  // benchmarks turn recording off
    // Called on the daemon's thread for each request, before it is answered.
    std::function<void(const Request&)> on_request;
    // Called on the daemon's thread for each request after `on_request`: a reply answers it instead of the script,
    // none leaves it to the script. A stateful stand-in answers through here.
    std::function<std::optional<Reply>(const Request&)> answer;
  };

  // How long the waits below block before giving up, so that a broken test fails instead of hanging.
  static constexpr std::chrono::seconds WAIT_LIMIT{30};

  explicit FakeDaemon(Options options);
  ~FakeDaemon();
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  const std::filesystem::path& socket() const { return options_.socket; }

  // Adds a reply for `method`. Replies are used in order; the last one repeats. Unscripted methods answer the
  // error -32601 "Method not found", except the unsubscribe methods, which answer true.
  void script(const std::string& method, Reply reply);
  // Pushes items to the subscription with that id, on every connection where it is live.
  void push(const std::string& subscription_id, std::vector<std::string> items);
  // Sends the replies held at `gate` (and, from now on, every reply held there at once), in the order their requests
  // came, after everything this daemon was asked to send before.
  void release(const std::string& gate);
  // As `release`, answering the requests held at `gate` with `reply` in place of the replies they were held with:
  // an answer whose content is known only later.
  void release(const std::string& gate, Reply reply);

  // Items pushed as fast as a connection's socket takes them, as a flooding daemon pushes them: whenever a connection
  // has written everything it was asked to send, `next` is asked for one item for each of its live subscriptions in
  // turn (by the subscription id's JSON text; none: that subscription takes nothing from this feed). A connection is
  // fed until `until`, until it ends, or until `next` gives nothing for any of its subscriptions; `ended` runs once no
  // connection is fed any more. Both run on the daemon's thread. A feed started later takes over the connections.
  struct Feed {
    std::function<std::optional<std::string>(const std::string& subscription_id)> next;
    std::chrono::steady_clock::time_point until;
    std::function<void()> ended;
  };
  void feed(Feed feed);
  // Sends `frame` as it is on every live connection, after everything queued there before; for what a daemon may
  // send unasked (an item of a subscription nobody made).
  void send_frame(std::string frame);
  // Ends every connection with a WebSocket close.
  void close_connections();
  // Cuts every connection's socket without a close, as a daemon that was killed.
  void drop_connections();

  std::vector<Request> requests() const;
  // Blocks until at least `count` requests were recorded; answers them all.
  std::vector<Request> wait_for_requests(std::size_t count) const;
  // Blocks until a request for `method` was recorded; answers the first one.
  std::optional<Request> wait_for(const std::string& method) const;
  // The raw bytes of each connection's handshake request, in connection order.
  std::vector<std::string> handshakes() const;
  std::size_t connections() const;
  // Blocks until connection `index` has ended; whether the client ended it with a WebSocket close.
  std::optional<bool> wait_for_disconnect(std::size_t index) const;

  // The daemon's inner parts, named here only so that its source can reach them.
  struct Session;
  struct State;

 private:
  void release_held(const std::string& gate, std::optional<Reply> instead);

  Options options_;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace varlo_test
