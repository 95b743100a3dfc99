#pragma once

#include <string>
#include <string_view>

namespace varlo::core::shell {

// System notifications. Implemented by the GUI layer.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. Title and body are plain text: the implementation escapes whatever the notification
  // service would read as markup. Any thread; never blocks; a failure to show it is dropped.
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

// `text` with the characters a notification service reads as markup (`&`, `<`, `>`) written as their entities, for a
// body that is to show exactly as given.
std::string escape_notification_markup(std::string_view text);

}  // namespace varlo::core::shell
