#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varlo::core::shell {

// One system notification. Title and body are plain text: the implementation escapes whatever the notification
// service would read as markup.
struct Notification {
  std::string title;
  std::string body;
  // Notifications of one key (a site's id) update one bubble in place instead of stacking; none stands alone.
  std::optional<std::string> replace_key{};
  // Whether a failure to show it goes to the log.
  bool log_failure = true;
};

// System notifications. Implemented by the GUI layer.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. Any thread; never blocks; a failure to show it is dropped.
  virtual void notify(Notification notification) = 0;
};

// `text` with the characters a notification service reads as markup (`&`, `<`, `>`) written as their entities, for a
// body that is to show exactly as given.
std::string escape_notification_markup(std::string_view text);

}  // namespace varlo::core::shell
