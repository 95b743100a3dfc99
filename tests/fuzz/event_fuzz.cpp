// The daemon's event envelope: adjacently tagged objects, in either member order, and the two-element array form.
#include "fuzz_support.hpp"
#include "varlo_rpc/types/event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varlo_fuzz;
  if (size == 0) return 0;
  const auto text = as_text(data + 1, size - 1);
  round_trip<varlo_rpc::Event>(static_cast<Input>(data[0] % 3), text);
  auto direct = varlo_rpc::Event::deserialize_from_str(text);
  auto typed = varlo_rpc::json::from_json<varlo_rpc::Event>(text);
  if (direct.has_value() != typed.has_value() || (direct && !(*direct == *typed)))
    fail("the event's two text readers disagree", text);
  return 0;
}
