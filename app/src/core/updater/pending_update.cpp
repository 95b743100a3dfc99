/*
 * Keeps the self-update's shared state and builds the record shown for an update. `from_update`
 * decodes the notes as UTF-8 and drops those that hold only white space. Each accessor locks only
 * the mutex of the slot it touches, copies, moves or swaps under that lock, and returns. The
 * downloading flag is atomic and needs no lock. `begin_download` and `end_download` act as a
 * test-and-set pair that `DownloadMark` releases.
 */
#include "core/updater/pending_update.hpp"

#include <utility>

namespace varlo::core::updater {

namespace {

// Decodes one UTF-8 code point at `at` and moves past it; a malformed sequence counts as one non-space byte.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A continuation
  // byte or 0xF8 and above gives 0.
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte, or a sequence cut off by the end of the text, moves on by one byte and yields
  // U+FFFD, which is not white space.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The lead byte keeps its payload bits, and each following byte adds its low six bits. For "é"
  // (C3 A9): 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t point = length == 1 ? byte : byte & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return point;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool only_white_space(std::string_view text) {
  // Empty text counts as only white space, so empty notes become none.
  for (std::size_t at = 0; at < text.size();)
    if (!is_white_space(next_code_point(text, at))) return false;
  return true;
}

}  // namespace

AvailableUpdate AvailableUpdate::from_update(const Update& update, bool downloaded) {
  std::optional<std::string> notes;
  // Notes of "\n  " or of a no-break space alone become none; any other text is kept whole,
  // untrimmed.
  if (update.notes && !only_white_space(*update.notes)) notes = update.notes;
  return {update.version, std::move(notes), downloaded};
}

std::optional<AvailableUpdate> PendingUpdate::downloaded_info() const {
  std::lock_guard lock(downloaded_mutex_);
  if (!downloaded_) return std::nullopt;
  // The record is built while the lock is held, so it cannot mix two stored updates.
  return AvailableUpdate::from_update(downloaded_->update, true);
}

std::optional<Update> PendingUpdate::copy_available() const {
  std::lock_guard lock(available_mutex_);
  return available_;
}

void PendingUpdate::store_available(std::optional<Update> update) {
  std::lock_guard lock(available_mutex_);
  available_ = std::move(update);
}

std::optional<DownloadedUpdate> PendingUpdate::take_downloaded() {
  std::lock_guard lock(downloaded_mutex_);
  // Taking leaves the slot empty, so a second take answers none until the next store.
  return std::exchange(downloaded_, std::nullopt);
}

void PendingUpdate::store_downloaded(DownloadedUpdate update) {
  std::lock_guard lock(downloaded_mutex_);
  downloaded_ = std::move(update);
}

bool PendingUpdate::begin_download() {
  // `exchange` returns the previous value, so of racing callers only the first sees false and gets
  // true.
  return !downloading_.exchange(true);
}

void PendingUpdate::end_download() {
  downloading_.store(false);
}

std::optional<std::string> PendingUpdate::downloaded_version() const {
  std::lock_guard lock(downloaded_mutex_);
  if (!downloaded_) return std::nullopt;
  return downloaded_->update.version;
}

std::optional<std::string> PendingUpdate::found_version() const {
  std::lock_guard lock(available_mutex_);
  if (!available_) return std::nullopt;
  return available_->version;
}

}  // namespace varlo::core::updater
