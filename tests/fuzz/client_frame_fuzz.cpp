// The client's handling of one text message from the daemon: answers, subscription items, protocol violations.
// The first eight bytes are the client's id counter; the rest is the message.
#include <cstring>

#include "client/frame.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varlo_fuzz;
  using namespace varlo_rpc::detail;
  std::uint64_t next_id = 0;
  if (size < sizeof next_id) return 0;
  std::memcpy(&next_id, data, sizeof next_id);
  next_id %= 1u << 16;  // a counter the size a connection reaches
  const auto text = as_text(data + sizeof next_id, size - sizeof next_id);

  auto frame = read_frame(text, next_id);
  if (auto* answer = std::get_if<AnswerFrame>(&frame)) {
    if (answer->id >= next_id) fail("an answer to an id never drawn was taken", text);
    if (!answer->message.result && !answer->message.has_error) fail("an answer without result or error", text);
    // A subscribe call's answer is its subscription id.
    if (answer->message.result) {
      if (auto id = canonical_subscription_id(*answer->message.result)) {
        auto again = canonical_subscription_id(*id);
        if (!again || *again != *id) fail("a canonical subscription id is not its own canonical form", *id);
      }
    }
  } else if (auto* item = std::get_if<ItemFrame>(&frame)) {
    auto again = canonical_subscription_id(item->subscription);
    if (!again || *again != item->subscription) fail("an item's subscription id is not canonical", text);
  } else if (auto* ended = std::get_if<SubscriptionEndFrame>(&frame)) {
    auto again = canonical_subscription_id(ended->subscription);
    if (!again || *again != ended->subscription) fail("an ended subscription's id is not canonical", text);
  } else if (auto* violation = std::get_if<ViolationFrame>(&frame)) {
    if (violation->text.empty()) fail("a violation without a reason", text);
  }
  return 0;
}
