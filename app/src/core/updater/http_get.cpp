#include "core/updater/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varlo::core::updater {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// How a transfer ended: libcurl's result, and what arrived.
struct Outcome {
  CURLcode result = CURLE_OK;
  std::string error_text;
  bool too_long = false;
  long status = 0;
  std::vector<std::uint8_t> body;
};

// One GET, driven by libcurl's socket and timer callbacks on a strand of the runtime: libcurl names the sockets to
// watch and the moment of its next time-out, and the runtime wakes it for those alone. No thread blocks and nothing
// wakes on an interval of ours.
//
// Lifetime: the waits in flight own the transfer, and the transfer owns the waiting task's completion. When the
// runtime stops, the waits are dropped without running, the transfer goes with the last of them, and the task's
// frame goes with its completion: nothing is left waiting for the network.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  using Completion = asio::any_completion_handler<void(error_code, Outcome)>;

  Transfer(asio::any_io_executor executor, HttpRequest request, ChunkReport on_chunk)
      : strand_(asio::make_strand(std::move(executor))),
        timer_(strand_),
        request_(std::move(request)),
        on_chunk_(std::move(on_chunk)) {}

  ~Transfer() {
    closing_ = true;
    for (auto& [socket, watch] : watches_)
      watch->descriptor.release();  // the socket is libcurl's to close
    watches_.clear();
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Starts the transfer on the strand; `completion` runs once, when it ends or is cancelled.
  void start(Completion completion) {
    auto slot = asio::get_associated_cancellation_slot(completion);
    completion_ = std::move(completion);
    if (slot.is_connected()) {
      slot_ = slot;
      slot.assign([weak = weak_from_this(), strand = strand_](asio::cancellation_type) {
        asio::dispatch(strand, [weak] {
          if (auto self = weak.lock()) self->finish(asio::error::operation_aborted);
        });
      });
    }
    asio::dispatch(strand_, [self = shared_from_this()] { self->begin(); });
  }

 private:
  struct Watch {
    explicit Watch(asio::strand<asio::any_io_executor>& strand, curl_socket_t socket) : descriptor(strand, socket) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
    bool reading = false;
    bool writing = false;
  };

  void begin() {
    if (!completion_) return;  // cancelled before it began
    global_init();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return finish(error_code(), "the HTTP client could not be created");
    headers_.reset(curl_slist_append(nullptr, ("Accept: " + request_.accept).c_str()));
    CURL* e = easy_;
    curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, request_.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request_.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request_.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Adding the handle sets libcurl's first time-out, from which the transfer starts.
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) return finish(error_code(), "the HTTP client could not start");
  }

  // libcurl's socket callback: which socket to watch for what, or to forget.
  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto& self = *static_cast<Transfer*>(user);
    if (self.closing_) return 0;
    auto found = self.watches_.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found != self.watches_.end()) {
        found->second->wanted = 0;
        error_code ignored;
        found->second->descriptor.cancel(ignored);
        found->second->descriptor.release();
        self.watches_.erase(found);
      }
      return 0;
    }
    if (found == self.watches_.end())
      found = self.watches_.emplace(socket, std::make_shared<Watch>(self.strand_, socket)).first;
    found->second->wanted = what;
    self.arm(socket, found->second);
    return 0;
  }

  // libcurl's timer callback: when to call it back, or never (-1). It may not act from inside, so the timer does.
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    if (self.closing_) return 0;
    if (timeout_ms < 0) {
      self.timer_.cancel();
      return 0;
    }
    self.timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self.timer_.async_wait([self = self.shared_from_this()](error_code ec) {
      if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);  // otherwise replaced or cancelled
    });
    return 0;
  }

  // Starts the waits the socket's wanted events lack.
  void arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch) {
    auto wait = [&](asio::posix::descriptor_base::wait_type type, bool Watch::*waiting, int flag, int action) {
      if (!(watch->wanted & flag) || (*watch).*waiting) return;
      (*watch).*waiting = true;
      watch->descriptor.async_wait(type, [self = shared_from_this(), socket, watch, waiting, action](error_code ec) {
        (*watch).*waiting = false;
        auto watched = [&] {
          auto found = self->watches_.find(socket);
          return found != self->watches_.end() && found->second == watch;
        };
        if (ec || !watched()) return;
        self->act(socket, action);
        if (watched()) self->arm(socket, watch);
      });
    };
    wait(asio::posix::descriptor_base::wait_read, &Watch::reading, CURL_POLL_IN, CURL_CSELECT_IN);
    wait(asio::posix::descriptor_base::wait_write, &Watch::writing, CURL_POLL_OUT, CURL_CSELECT_OUT);
  }

  // Lets libcurl go on with the socket that is ready, or with its time-out, then looks whether the transfer ended.
  void act(curl_socket_t socket, int action) {
    if (!completion_) return;
    int running = 0;
    if (CURLMcode code = curl_multi_socket_action(multi_, socket, action, &running); code != CURLM_OK)
      return finish(error_code(), curl_multi_strerror(code));
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        outcome_.result = message->data.result;
        return finish(error_code());
      }
  }

  void finish(error_code ec, std::string failure = {}) {
    if (!completion_) return;
    if (slot_.is_connected()) slot_.clear();
    if (!failure.empty()) {
      outcome_.result = CURLE_FAILED_INIT;
      outcome_.error_text = std::move(failure);
    } else if (outcome_.result != CURLE_OK) {
      outcome_.error_text = error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(outcome_.result);
    }
    if (easy_) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &outcome_.status);
    // The handle leaves now, so that nothing more is watched or timed for it.
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    timer_.cancel();
    Completion completion = std::move(*completion_);
    completion_.reset();
    // Off the strand, so that the task resumes outside it.
    asio::post(strand_.get_inner_executor(),
               [completion = std::move(completion), ec, outcome = std::move(outcome_)]() mutable {
                 std::move(completion)(ec, std::move(outcome));
               });
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A new response (after a redirect or a 100 Continue) starts over.
    if (line.starts_with("HTTP/")) self.total_.reset();
    constexpr std::string_view NAME = "content-length:";
    if (line.size() > NAME.size() && std::ranges::equal(line.substr(0, NAME.size()), NAME, [](char a, char b) {
          return static_cast<char>(std::tolower(static_cast<unsigned char>(a))) == b;
        })) {
      std::string_view value = line.substr(NAME.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
      std::uint64_t length = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error == std::errc{} && end == value.data() + value.size() && !value.empty())
        self.total_ = length;
      else
        self.total_.reset();
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!self.successful_) {
      long status = 0;
      curl_easy_getinfo(self.easy_, CURLINFO_RESPONSE_CODE, &status);
      self.successful_ = status >= 200 && status <= 299;
    }
    if (self.outcome_.body.size() + length > self.request_.max_body) {
      self.outcome_.too_long = true;
      return CURL_WRITEFUNC_ERROR;
    }
    self.outcome_.body.insert(self.outcome_.body.end(), data, data + length);
    if (*self.successful_ && self.on_chunk_) self.on_chunk_(length, self.total_);
    return length;
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  HttpRequest request_;
  ChunkReport on_chunk_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  char error_text_[CURL_ERROR_SIZE] = {};
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::optional<Completion> completion_;
  asio::cancellation_slot slot_;
  bool closing_ = false;
  std::optional<std::uint64_t> total_;
  std::optional<bool> successful_;  // known with the first piece of the body
  Outcome outcome_;
};

template <class Token>
auto async_transfer(asio::any_io_executor executor, HttpRequest request, ChunkReport on_chunk, Token&& token) {
  return asio::async_initiate<Token, void(error_code, Outcome)>(
      [](auto completion, asio::any_io_executor executor, HttpRequest request, ChunkReport on_chunk) {
        auto transfer = std::make_shared<Transfer>(std::move(executor), std::move(request), std::move(on_chunk));
        transfer->start(std::move(completion));
      },
      token, std::move(executor), std::move(request), std::move(on_chunk));
}

}  // namespace

// RFC 9110's status codes with their reason phrases; 306 and 418 are reserved there without one.
std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> REASONS[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (auto [code, reason] : REASONS)
    if (code == status) return std::to_string(status) + " " + std::string(reason);
  return std::to_string(status);
}

asio::awaitable<std::expected<HttpResponse, std::string>> http_get(HttpRequest request, ChunkReport on_chunk) {
  const std::size_t max_body = request.max_body;
  auto executor = co_await asio::this_coro::executor;
  // Arguments of an awaited call are named first: GCC 12 mishandles temporaries there.
  auto transfer = async_transfer(std::move(executor), std::move(request), std::move(on_chunk), asio::use_awaitable);
  Outcome outcome = co_await std::move(transfer);
  if (outcome.too_long) co_return std::unexpected("the response is longer than " + std::to_string(max_body) + " bytes");
  if (outcome.result != CURLE_OK) co_return std::unexpected(std::move(outcome.error_text));
  co_return HttpResponse{.status = outcome.status, .body = std::move(outcome.body)};
}

}  // namespace varlo::core::updater
