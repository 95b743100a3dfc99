/*
 * Runs a WebSocket JSON-RPC server on a Unix socket, with all socket work on one io_context driven
 * by its own thread. accept_loop gives each connection an index and a Session, then spawns serve.
 * serve records the raw handshake, answers it as Options::handshake says, then reads each message
 * into a Request, records it, and takes a Reply from the answer hook or the script. apply turns
 * that Reply into Outgoing entries on the session's outbox, which write_next and written drain one
 * at a time; once the outbox empties, the feed is asked for more. Calls from the test thread are
 * posted onto the io_context, so session state is touched only there, while requests, handshakes
 * and disconnects sit behind State's mutex and wake waiters through its condition variable.
 */
#include "fake_daemon.hpp"

#include <set>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket.hpp>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = varlo_rpc::json;
using Socket = asio::local::stream_protocol::socket;

// Every awaited operation yields its error_code in a tuple instead of throwing, so each failure is
// handled as a value.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The id and body are spliced in as JSON text, unescaped; body holds members without braces.
// Example: id "7" and body "result":true give {"jsonrpc":"2.0","id":7,"result":true}.
std::string answer(const std::string& id, const std::string& body) {
  return R"({"jsonrpc":"2.0","id":)" + id + "," + body + "}";
}

// Only the method is written as an escaped JSON string; the subscription id and the item must
// already be JSON text.
std::string notification(const std::string& method, const std::string& subscription, const std::string& item) {
  std::string out = R"({"jsonrpc":"2.0","method":)";
  json::write_string(out, method);
  return out + R"(,"params":{"subscription":)" + subscription + R"(,"result":)" + item + "}}";
}

std::string replace_id(std::string frame, const std::string& id) {
  // The search resumes after the inserted id, so an id that itself contains "{id}" is not expanded
  // again. Example: {"id":{id}} with id "3" becomes {"id":3}.
  for (auto at = frame.find("{id}"); at != std::string::npos; at = frame.find("{id}", at + id.size()))
    frame.replace(at, 4, id);
  return frame;
}

// The parts of a request, read in one pass without building a tree (the benchmark runs through here).
Request parse_request(std::size_t connection, std::string text) {
  // The defaults stand for a frame with no usable parts: an empty method, id "null" (so an answer
  // carries "id":null) and no params.
  Request r{connection, std::move(text), {}, "null", std::nullopt};
  try {
    json::TextReader reader(r.text);
    // A frame that is not an object keeps the empty method but is still recorded and answered like
    // any request.
    if (reader.peek_ws() != '{') return r;
    reader.advance();
    bool first = true;
    std::string scratch;
    // Copies the next value's source text as received, so id and params keep their spelling and
    // member order.
    auto capture = [&] {
      reader.peek_ws();
      std::size_t start = reader.offset();
      reader.skip_value();
      return std::string(r.text, start, reader.offset() - start);
    };
    while (reader.next_key(first)) {
      std::string key(reader.parse_string_view(scratch));
      reader.parse_colon();
      // A method that is not a string is skipped, leaving the method empty.
      if (key == "method" && reader.peek_ws() == '"')
        reader.parse_string(r.method);
      else if (key == "id")
        r.id = capture();
      else if (key == "params")
        r.params = capture();
      else
        reader.skip_value();
    }
  } catch (json::ReadFailure&) {
    // An id or params captured before the failure stays in the request.
    r.method.clear();  // not a JSON-RPC request; recorded as it came
  }
  return r;
}

}  // namespace

namespace {

Reply of_kind(Reply::Kind kind) {
  Reply r;
  r.kind = kind;
  return r;
}

}  // namespace

Reply Reply::result(std::string json) {
  Reply r = of_kind(Kind::result);
  r.text = std::move(json);
  return r;
}
Reply Reply::error(std::int64_t code, std::string message, std::optional<std::string> data) {
  Reply r = of_kind(Kind::error);
  r.code = code;
  r.message = std::move(message);
  r.data = std::move(data);
  return r;
}
Reply Reply::none() {
  return of_kind(Kind::none);
}
Reply Reply::close() {
  return of_kind(Kind::close);
}
Reply Reply::drop() {
  return of_kind(Kind::drop);
}
Reply Reply::raw(std::string frame) {
  Reply r = of_kind(Kind::raw);
  r.text = std::move(frame);
  return r;
}
Reply Reply::oversize(std::size_t bytes) {
  Reply r = of_kind(Kind::oversize);
  r.size = bytes;
  return r;
}
Reply Reply::subscription(std::string id_json, std::vector<std::string> items) {
  Reply r = of_kind(Kind::subscription);
  r.text = std::move(id_json);
  r.items = std::move(items);
  return r;
}
Reply Reply::frames(std::vector<RawFrame> frames) {
  Reply r = of_kind(Kind::frames);
  r.raw_frames = std::move(frames);
  return r;
}
// Rvalue-qualified so it chains on a fresh reply, e.g. Reply::result("1").after(50ms).
Reply Reply::after(std::chrono::milliseconds d) && {
  delay = d;
  return std::move(*this);
}
Reply Reply::held(std::string name) && {
  gate = std::move(name);
  return std::move(*this);
}

namespace {

// The bytes of one frame as a server writes it.
std::string frame_bytes(Opcode opcode, std::string_view payload, bool fin) {
  std::string out;
  // The FIN flag is OR-ed with the opcode. No mask bit is set, since these frames go from server
  // to client.
  out += static_cast<char>((fin ? 0x80 : 0x00) | static_cast<unsigned>(opcode));
  // Payload length: below 126 in one byte; up to 65535 as the marker 126 then two big-endian
  // bytes; above that as 127 then eight. Example: 300 bytes gives 126, 0x01, 0x2C.
  if (payload.size() < 126) {
    out += static_cast<char>(payload.size());
  } else if (payload.size() <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
  }
  out += payload;
  return out;
}

}  // namespace

// What leaves a session, in order: frames, then possibly the end of the connection.
struct Outgoing {
  // frame is framed by Beast's write, bytes goes straight to the socket, and close and drop end
  // the session's output.
  enum class Kind : std::uint8_t { frame, close, drop, bytes };
  Kind kind = Kind::frame;
  std::string text;
};

// A feed with the number of connections it still feeds (the daemon's thread only).
struct Feeding {
  FakeDaemon::Feed feed;
  std::size_t connections = 0;

  void leave() {
    // The feed's ended callback runs when the last connection it fed leaves, and only if one was
    // given.
    if (--connections == 0 && feed.ended) feed.ended();
  }
};

// Owned by shared_ptrs held by serve and by pending handlers; State keeps only weak_ptrs, so a
// finished session is freed.
struct FakeDaemon::Session : std::enable_shared_from_this<Session> {
  Session(Socket socket, FakeDaemon::State* state) : ws(std::move(socket)), state(state) {}
  std::size_t index = 0;
  websocket::stream<Socket> ws;
  FakeDaemon::State* state;
  std::deque<Outgoing> outbox;
  // True while the front of the outbox is being written, so only one write runs on the stream at a
  // time.
  bool writing = false;
  // Set once reading fails; delayed, released and posted sends skip sessions with it set.
  bool ended = false;
  bool closing = false;                              // the daemon began the close
  std::map<std::string, std::string> subscriptions;  // id -> subscribe method
  std::shared_ptr<Feeding> feeding;                  // the feed asked for more once the outbox is written

  // Frames go out in the order they were queued; a close or drop ends the session's output.
  void send(Outgoing out) {
    outbox.push_back(std::move(out));
    // While a write is in flight, the entry just waits; written takes it up next.
    if (!writing) write_next();
  }

  void write_next();
  void written(boost::system::error_code ec);
  void pull();
  void stop_feeding() {
    // The pointer is cleared before leave, so a session lowers the feed's count only once.
    if (feeding) std::exchange(feeding, {})->leave();
  }
};

struct FakeDaemon::State {
  asio::io_context io;
  asio::local::stream_protocol::acceptor acceptor{io};

  // Everything below is shared with the test's thread.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, std::deque<Reply>> script;
  std::vector<Request> requests;
  std::vector<std::string> handshakes;
  // A slot is added empty at accept and filled when the connection ends; true means the client's
  // close frame was read and the daemon had not begun a close.
  std::vector<std::optional<bool>> disconnects;  // per connection: ended, and whether with a close frame
  std::vector<std::weak_ptr<Session>> sessions;  // the daemon's thread only
  // Replies waiting for their gate, and the gates already released; the daemon's thread only.
  struct Held {
    std::weak_ptr<Session> session;
    Request request;
    Reply reply;
  };
  std::map<std::string, std::vector<Held>> held;
  std::set<std::string> released;

  template <class Predicate>
  bool wait(std::unique_lock<std::mutex>& lock, Predicate done) const {
    // Returns false if WAIT_LIMIT passes with the predicate still false; callers then return what
    // they have so far.
    return changed.wait_for(lock, WAIT_LIMIT, done);
  }

  // The front reply is copied and popped only while more remain, so the last one repeats. Example:
  // with R1 and R2 scripted for a method, requests get R1, R2, R2, and so on.
  std::optional<Reply> reply_for(const Request& request) {
    std::lock_guard lock(mutex);
    auto it = script.find(request.method);
    if (it == script.end() || it->second.empty()) {
      if (request.method.starts_with("varlo_unsubscribe")) return Reply::result("true");
      return Reply::error(-32601, "Method not found");
    }
    Reply reply = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return reply;
  }

  void note_disconnect(Session& session, bool close_frame) {
    std::lock_guard lock(mutex);
    disconnects[session.index] = close_frame;
    changed.notify_all();
  }
};

// Expects a non-empty outbox. The front is held by reference, which deque::push_back keeps valid,
// so its buffer stays put while send appends.
void FakeDaemon::Session::write_next() {
  writing = true;
  Outgoing& out = outbox.front();
  // The copy keeps the session alive until the write's handler runs.
  auto self = shared_from_this();
  if (out.kind == Outgoing::Kind::frame) {
    ws.async_write(asio::buffer(out.text), [self](boost::system::error_code ec, std::size_t) { self->written(ec); });
  } else if (out.kind == Outgoing::Kind::bytes) {
    asio::async_write(beast::get_lowest_layer(ws), asio::buffer(out.text),
                      [self](boost::system::error_code ec, std::size_t) { self->written(ec); });
  } else if (out.kind == Outgoing::Kind::close) {
    stop_feeding();
    // The close frame (code 1000) is written on the socket itself, then the sending side is shut: with Boost 1.81,
    // a server-side async_close whose frame crosses the client's own close frame while a read is pending trips
    // Beast's assertion that the close operation holds the write lock at its teardown. The client answers or has
    // sent its close; the reader then sees the end.
    closing = true;
    static constexpr unsigned char CLOSE_FRAME[] = {0x88, 0x02, 0x03, 0xE8};
    // This handler never calls written, so writing stays true and anything queued later is never
    // sent.
    asio::async_write(beast::get_lowest_layer(ws), asio::buffer(CLOSE_FRAME),
                      [self](boost::system::error_code, std::size_t) {
                        boost::system::error_code ignored;
                        beast::get_lowest_layer(self->ws).shutdown(Socket::shutdown_send, ignored);
                      });
  } else {
    stop_feeding();
    boost::system::error_code ignored;
    // Closing the socket makes serve's pending read fail; as with close, writing stays true and
    // nothing more goes out.
    beast::get_lowest_layer(ws).close(ignored);
  }
}

void FakeDaemon::Session::written(boost::system::error_code ec) {
  writing = false;
  // Pops the entry just written. On error the feed is dropped, and anything still queued waits
  // until another send starts writing.
  outbox.pop_front();
  if (ec)
    stop_feeding();
  else if (!outbox.empty())
    write_next();
  else
    pull();
}

// Everything queued is written: one more item for each subscription the feed gives one for.
void FakeDaemon::Session::pull() {
  // Runs only with nothing in flight. Each round queues at most one item per subscription, so the
  // pace follows the socket. Example: with two subscriptions, if next gives an item for only one,
  // one frame is queued; if it gives none for either, feeding stops.
  if (!feeding) return;
  bool queued = false;
  if (!ended && std::chrono::steady_clock::now() < feeding->feed.until)
    for (const auto& [id, method] : subscriptions)
      if (auto item = feeding->feed.next(id)) {
        outbox.push_back({Outgoing::Kind::frame, notification(method, id, *item)});
        queued = true;
      }
  if (queued)
    write_next();
  else
    stop_feeding();
}

// A subscription reply queues its answer before its items and stores the id first, so later pushes
// and feeds reach it.
static void apply(FakeDaemon::Session& s, const Request& request, const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::result:
      s.send({Outgoing::Kind::frame, answer(request.id, R"("result":)" + reply.text)});
      break;
    case Reply::Kind::error: {
      std::string body = R"("error":{"code":)" + std::to_string(reply.code) + R"(,"message":)";
      json::write_string(body, reply.message);
      if (reply.data) body += R"(,"data":)" + *reply.data;
      s.send({Outgoing::Kind::frame, answer(request.id, body + "}")});
      break;
    }
    case Reply::Kind::none:
      break;
    case Reply::Kind::close:
      s.send({Outgoing::Kind::close, {}});
      break;
    case Reply::Kind::drop:
      s.send({Outgoing::Kind::drop, {}});
      break;
    case Reply::Kind::raw:
      s.send({Outgoing::Kind::frame, replace_id(reply.text, request.id)});
      break;
    case Reply::Kind::frames: {
      std::string bytes;
      for (const auto& f : reply.raw_frames)
        bytes += frame_bytes(f.opcode, replace_id(f.payload, request.id), f.fin);
      s.send({Outgoing::Kind::bytes, std::move(bytes)});
      break;
    }
    case Reply::Kind::oversize: {
      std::string head = answer(request.id, R"("result":")");
      // Sizes the fill so the whole frame is exactly reply.size bytes. Example: a 40-byte head and
      // size 100 give fill 58, and 40+58+2 is 100; if size is at most head+2, fill is 0.
      std::size_t fill = reply.size > head.size() + 2 ? reply.size - head.size() - 2 : 0;
      s.send({Outgoing::Kind::frame, head + std::string(fill, 'x') + "\"}"});
      break;
    }
    case Reply::Kind::subscription:
      s.send({Outgoing::Kind::frame, answer(request.id, R"("result":)" + reply.text)});
      s.subscriptions[reply.text] = request.method;
      for (const auto& item : reply.items)
        s.send({Outgoing::Kind::frame, notification(request.method, reply.text, item)});
      break;
  }
  // Runs whatever the reply kind was. The key is the single parameter written back out as JSON
  // text, which must match the id text the subscription reply gave.
  if (request.method.starts_with("varlo_unsubscribe") && request.params) {
    // The one parameter is the subscription id: [id]
    auto params = json::parse_content(*request.params);
    if (params && params->as_array() && params->as_array()->size() == 1)
      s.subscriptions.erase(json::to_text(params->as_array()->front()));
  }
}

static asio::awaitable<void> serve(FakeDaemon::State* state, FakeDaemon::Options const* options,
                                   std::shared_ptr<FakeDaemon::Session> s) {
  // The raw handshake, as the client wrote it.
  std::string raw;
  // The handshake is recorded even if the read failed partway, so a test can see what arrived.
  auto [ec, n] =
      co_await asio::async_read_until(beast::get_lowest_layer(s->ws), asio::dynamic_buffer(raw), "\r\n\r\n", as_result);
  {
    std::lock_guard lock(state->mutex);
    state->handshakes.push_back(raw);
    state->changed.notify_all();
  }
  if (ec) {
    state->note_disconnect(*s, false);
    co_return;
  }
  auto& socket = beast::get_lowest_layer(s->ws);
  switch (options->handshake) {
    case Handshake::silent: {
      char byte;
      // Returns on the first byte or on an error; either way the connection counts as ended
      // without a close frame.
      co_await socket.async_read_some(asio::buffer(&byte, 1), as_result);  // until the client gives up
      state->note_disconnect(*s, false);
      co_return;
    }
    case Handshake::reject: {
      std::string response = "HTTP/1.1 " + std::to_string(options->reject_status) +
                             " Rejected\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(socket, asio::buffer(response), as_result);
      boost::system::error_code ignored;
      socket.close(ignored);
      state->note_disconnect(*s, false);
      co_return;
    }
    case Handshake::close: {
      boost::system::error_code ignored;
      socket.close(ignored);
      state->note_disconnect(*s, false);
      co_return;
    }
    case Handshake::accept:
      break;
  }
  http::request_parser<http::empty_body> parser;
  // Parses the whole header in one put; the parsed request is then handed to async_accept, which
  // answers the upgrade without reading again.
  parser.eager(true);
  parser.put(asio::buffer(raw), ec);
  if (!ec) std::tie(ec) = co_await s->ws.async_accept(parser.get(), as_result);
  if (ec) {
    state->note_disconnect(*s, false);
    co_return;
  }
  // Each message goes out as one unfragmented text frame, and messages up to 64 MiB are read.
  s->ws.read_message_max(64 * 1024 * 1024);
  s->ws.auto_fragment(false);
  s->ws.text(true);

  beast::flat_buffer buffer;
  for (;;) {
    auto [read_ec, size] = co_await s->ws.async_read(buffer, as_result);
    if (read_ec) {
      s->ended = true;
      // Counts as a client close only when Beast reports the client's close frame and the daemon
      // had not begun a close itself.
      state->note_disconnect(*s, read_ec == websocket::error::closed && !s->closing);
      co_return;
    }
    Request request = parse_request(s->index, beast::buffers_to_string(buffer.data()));
    // Empties the buffer so the next read starts clean.
    buffer.consume(buffer.size());
    if (options->on_request) options->on_request(request);
    if (options->record) {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(request);
      state->changed.notify_all();
    }
    auto reply = options->answer ? options->answer(request) : std::nullopt;
    if (!reply) reply = state->reply_for(request);
    // Once a gate is released, replies held at it go straight out.
    if (!reply->gate.empty() && !state->released.contains(reply->gate)) {
      state->held[reply->gate].push_back({s, std::move(request), std::move(*reply)});
      continue;
    }
    if (reply->delay.count() == 0) {
      apply(*s, request, *reply);
      continue;
    }
    // The captured session pointer keeps the session alive through the timer; the reply is skipped
    // if the connection ended meanwhile. Different delays can reorder answers relative to their
    // requests.
    auto delayed = [](std::shared_ptr<FakeDaemon::Session> session, Request req, Reply rep) -> asio::awaitable<void> {
      asio::steady_timer timer(session->ws.get_executor(), rep.delay);
      co_await timer.async_wait(as_result);
      if (!session->ended) apply(*session, req, rep);
    };
    asio::co_spawn(s->ws.get_executor(), delayed(s, std::move(request), std::move(*reply)), asio::detached);
  }
}

static asio::awaitable<void> accept_loop(FakeDaemon::State* state, FakeDaemon::Options const* options) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(as_result);
    // Any accept error ends the loop, and no further connections are taken.
    if (ec) co_return;
    auto session = std::make_shared<FakeDaemon::Session>(std::move(socket), state);
    {
      std::lock_guard lock(state->mutex);
      // The index is the count of connections so far, so the first is 0, matching
      // Request::connection.
      session->index = state->disconnects.size();
      state->disconnects.emplace_back();
      state->sessions.push_back(session);
      state->changed.notify_all();
    }
    asio::co_spawn(state->io, serve(state, options, session), asio::detached);
  }
}

FakeDaemon::FakeDaemon(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  // Removes a socket file left from an earlier run, so bind does not fail on an existing path.
  std::filesystem::remove(options_.socket);
  asio::local::stream_protocol::endpoint endpoint(options_.socket.native());
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  asio::co_spawn(state_->io, accept_loop(state_.get(), &options_), asio::detached);
  // The pending accept keeps run from returning until the destructor stops the io_context.
  thread_ = std::thread([state = state_.get()] { state->io.run(); });
}

FakeDaemon::~FakeDaemon() {
  // Stopping first lets join return even with operations pending; the socket file is removed
  // afterwards, ignoring errors.
  state_->io.stop();
  thread_.join();
  std::error_code ignored;
  std::filesystem::remove(options_.socket, ignored);
}

void FakeDaemon::script(const std::string& method, Reply reply) {
  std::lock_guard lock(state_->mutex);
  // Replies are appended, so the order of calls is the order in which they are used.
  state_->script[method].push_back(std::move(reply));
}

void FakeDaemon::push(const std::string& subscription_id, std::vector<std::string> items) {
  // Posted so subscriptions are read on the daemon's thread; connections without that id get
  // nothing.
  asio::post(state_->io, [state = state_.get(), subscription_id, items = std::move(items)] {
    for (auto& weak : state->sessions) {
      auto session = weak.lock();
      if (!session || session->ended || !session->subscriptions.contains(subscription_id)) continue;
      const auto& method = session->subscriptions.at(subscription_id);
      for (const auto& item : items)
        session->send({Outgoing::Kind::frame, notification(method, subscription_id, item)});
    }
  });
}

void FakeDaemon::release(const std::string& gate) {
  release_held(gate, std::nullopt);
}

void FakeDaemon::release(const std::string& gate, Reply reply) {
  release_held(gate, std::move(reply));
}

void FakeDaemon::release_held(const std::string& gate, std::optional<Reply> instead) {
  asio::post(state_->io, [state = state_.get(), gate, instead = std::move(instead)] {
    state->released.insert(gate);
    // Moves the held list out before applying, and the same replacement reply, when given, answers
    // every held request.
    auto waiting = std::move(state->held[gate]);
    state->held.erase(gate);
    for (auto& held : waiting)
      if (auto session = held.session.lock(); session && !session->ended)
        apply(*session, held.request, instead ? *instead : held.reply);
  });
}

void FakeDaemon::feed(Feed feed) {
  asio::post(state_->io, [state = state_.get(), feed = std::move(feed)]() mutable {
    // Counted as one connection while the connections are taken on, so that one whose feed ends at once does not
    // end the feed for the others.
    auto feeding = std::make_shared<Feeding>(Feeding{std::move(feed), 1});
    for (auto& weak : state->sessions) {
      auto session = weak.lock();
      if (!session || session->ended) continue;
      session->stop_feeding();
      session->feeding = feeding;
      ++feeding->connections;
      // Sessions in the middle of a write are pulled when that write completes.
      if (!session->writing) session->pull();
    }
    // Drops the placeholder count; if no connection took the feed, ended runs here.
    feeding->leave();
  });
}

void FakeDaemon::send_frame(std::string frame) {
  asio::post(state_->io, [state = state_.get(), frame = std::move(frame)] {
    for (auto& weak : state->sessions)
      if (auto session = weak.lock(); session && !session->ended) session->send({Outgoing::Kind::frame, frame});
  });
}

void FakeDaemon::close_connections() {
  // Posted like the other test-side sends, so the close follows everything asked before it.
  asio::post(state_->io, [state = state_.get()] {
    for (auto& weak : state->sessions)
      if (auto session = weak.lock(); session && !session->ended) session->send({Outgoing::Kind::close, {}});
  });
}

void FakeDaemon::drop_connections() {
  asio::post(state_->io, [state = state_.get()] {
    for (auto& weak : state->sessions)
      if (auto session = weak.lock(); session && !session->ended) session->send({Outgoing::Kind::drop, {}});
  });
}

std::vector<Request> FakeDaemon::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Returns whatever was recorded if the limit passes first; nothing is recorded when
// Options::record is off.
std::vector<Request> FakeDaemon::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  state_->wait(lock, [&] { return state_->requests.size() >= count; });
  return state_->requests;
}

std::optional<Request> FakeDaemon::wait_for(const std::string& method) const {
  std::unique_lock lock(state_->mutex);
  std::optional<Request> found;
  // Scans in record order, so the first matching request is returned; after the limit the result
  // is nullopt.
  state_->wait(lock, [&] {
    for (const auto& r : state_->requests)
      if (r.method == method) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<std::string> FakeDaemon::handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

std::size_t FakeDaemon::connections() const {
  std::lock_guard lock(state_->mutex);
  // Counts every accepted connection, ended ones included.
  return state_->disconnects.size();
}

std::optional<bool> FakeDaemon::wait_for_disconnect(std::size_t index) const {
  std::unique_lock lock(state_->mutex);
  // Returns nullopt if the connection never existed or did not end before the limit.
  state_->wait(lock, [&] { return index < state_->disconnects.size() && state_->disconnects[index].has_value(); });
  if (index >= state_->disconnects.size()) return std::nullopt;
  return state_->disconnects[index];
}

}  // namespace varlo_test
