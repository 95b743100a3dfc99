// The JSON reader on every input kind, and the typed record readers on top of it. The first byte picks the type and
// the input kind; the rest is the JSON text.
#include <array>

#include "fuzz_support.hpp"
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/types.hpp"

namespace {

using namespace varlo_fuzz;
using namespace varlo_rpc;

using Reader = void (*)(Input, std::string_view);

constexpr std::array<Reader, 16> READERS = {
    round_trip<json::Value>,
    round_trip<json::Content>,
    round_trip<Site>,
    round_trip<std::vector<Site>>,
    round_trip<Settings>,
    round_trip<TunnelError>,
    round_trip<LogLine>,
    round_trip<std::vector<LogLine>>,
    round_trip<LogQuery>,
    round_trip<DaemonStatus>,
    round_trip<std::vector<ApiKey>>,
    round_trip<CreateSite>,
    round_trip<UpdateSite>,
    round_trip<DoctorReport>,
    round_trip<std::vector<AgentSkill>>,
    round_trip<std::vector<DomainGroup>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const auto text = as_text(data + 1, size - 1);
  READERS[pick % READERS.size()](static_cast<Input>((pick / READERS.size()) % 3), text);
  // Whatever the buffered reader takes passes the syntax check that skips values unread.
  if (json::parse_content(text) && !json::from_json<json::RawJson>(text))
    fail("the syntax check refuses a document the buffered reader took", text);
  return 0;
}
