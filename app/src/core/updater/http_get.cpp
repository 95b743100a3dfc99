#include "core/updater/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varlo::core::updater {

namespace asio = boost::asio;

namespace {

// The longest pause between two turns of a transfer; libcurl asks for shorter ones when it has work.
constexpr std::chrono::milliseconds LONGEST_PAUSE{5};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  const ChunkReport* on_chunk = nullptr;
  std::optional<std::uint64_t> total;
  std::optional<bool> successful;  // known with the first piece of the body
  bool too_long = false;
  std::vector<std::uint8_t> body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A new response (after a redirect or a 100 Continue) starts over.
  if (line.starts_with("HTTP/")) transfer.total.reset();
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
      transfer.total = length;
    else
      transfer.total.reset();
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.successful) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.successful = status >= 200 && status <= 299;
  }
  if (transfer.body.size() + length > transfer.max_body) {
    transfer.too_long = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body.insert(transfer.body.end(), data, data + length);
  if (*transfer.successful && transfer.on_chunk && *transfer.on_chunk) (*transfer.on_chunk)(length, transfer.total);
  return length;
}

}  // namespace

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> REASONS[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (auto [code, reason] : REASONS)
    if (code == status) return std::to_string(status) + " " + std::string(reason);
  return std::to_string(status);
}

asio::awaitable<std::expected<HttpResponse, std::string>> http_get(HttpRequest request, ChunkReport on_chunk) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) co_return std::unexpected("the HTTP client could not be created");

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.max_body = request.max_body;
  transfer.on_chunk = &on_chunk;
  const std::string accept = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) co_return std::unexpected("the HTTP client could not start");
  // The easy handle leaves the multi handle before either goes, however this task ends.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), e};

  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK)
      co_return std::unexpected(std::string(curl_multi_strerror(code)));
    if (running == 0) break;
    long wait_ms = -1;
    curl_multi_timeout(multi.get(), &wait_ms);
    auto pause = wait_ms < 0 ? LONGEST_PAUSE : std::min(LONGEST_PAUSE, std::chrono::milliseconds(wait_ms));
    timer.expires_after(pause);
    co_await timer.async_wait(asio::use_awaitable);
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == e) result = message->data.result;
  if (transfer.too_long)
    co_return std::unexpected("the response is longer than " + std::to_string(request.max_body) + " bytes");
  if (result != CURLE_OK)
    co_return std::unexpected(error_text[0] != '\0' ? std::string(error_text)
                                                    : std::string(curl_easy_strerror(result)));
  HttpResponse response;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  co_return response;
}

}  // namespace varlo::core::updater
