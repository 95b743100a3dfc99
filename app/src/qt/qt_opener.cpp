/*
 * Checks a URL or an existing absolute path, then runs QDesktopServices::openUrl on the main
 * thread, either directly or by posting it and waiting on a future.
 */
#include "qt/qt_opener.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <QDesktopServices>
#include <QUrl>

#include "qt/main_thread.hpp"

namespace varlo::qt {

namespace {

// Longer than any desktop takes to accept a URL; bounds the wait of a caller when the event loop has ended.
constexpr std::chrono::seconds OPEN_TIMEOUT{10};

std::expected<void, std::string> open_on_main_thread(const QUrl& url) {
  auto open = [url]() -> std::expected<void, std::string> {
    if (QDesktopServices::openUrl(url)) return {};
    return std::unexpected("no application could open " + url.toDisplayString().toStdString());
  };
  // Posting from the main thread and then waiting would block the very loop that has to run the
  // post.
  if (on_main_thread()) return open();
  // Shared with the posted call, so a set_value that comes after a timeout still reaches a live
  // promise.
  auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto future = answer->get_future();
  post_to_main([answer, open] { answer->set_value(open()); });
  if (future.wait_for(OPEN_TIMEOUT) != std::future_status::ready)
    return std::unexpected(std::string("the desktop did not answer"));
  return future.get();
}

}  // namespace

std::expected<void, std::string> QtOpener::open_url(std::string_view url) {
  QUrl parsed(to_qstring(url), QUrl::StrictMode);
  // Rejects text that parses only as a relative reference, such as a bare host name.
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return std::unexpected("not a URL: " + std::string(url));
  return open_on_main_thread(parsed);
}

std::expected<void, std::string> QtOpener::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected("not an absolute path: " + path.string());
  std::error_code ec;
  // An error from exists counts as absent.
  if (!std::filesystem::exists(path, ec)) return std::unexpected(path.string() + ": no such file or folder");
  return open_on_main_thread(QUrl::fromLocalFile(QString::fromStdString(path.native())));
}

}  // namespace varlo::qt
