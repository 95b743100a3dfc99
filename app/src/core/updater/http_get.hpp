#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace varlo::core::updater {

struct HttpRequest {
  std::string url;
  std::string accept;      // the Accept header
  std::string user_agent;  // the User-Agent header
  // The schemes the request and its redirects may use, as libcurl spells the list ("https", "http,https").
  std::string protocols = "https";
  std::size_t max_body = 0;  // a longer body fails the request
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Reports each piece of a successful response's body as it arrives: its length, and the full length from
// "Content-Length" when the server gave a decimal one.
using ChunkReport = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// GET with libcurl, on the calling task's executor: libcurl's socket and timer callbacks tell the runtime which
// sockets to wait for and when its next time-out falls, so no thread blocks and nothing wakes while the network is
// quiet. Requests are independent; any number may run at once. Answers the status and the whole body (any status), or
// the HTTP client's text when there was no answer. Pieces of a body are reported only for a status from 200 to 299.
// No time-out and no proxy setting of ours (libcurl's environment rules apply). Cancelled through the task's
// cancellation slot, the transfer ends at once and the task sees `operation_aborted`; when the runtime stops, the
// transfer is abandoned where it stands. Either way nothing waits for the network.
boost::asio::awaitable<std::expected<HttpResponse, std::string>> http_get(HttpRequest request,
                                                                          ChunkReport on_chunk = {});

// "404 Not Found": the status number and its reason phrase as RFC 9110 spells it (the number alone for a status
// without one).
std::string status_text(long status);

}  // namespace varlo::core::updater
