// The window-state file as the app reads it at start: whatever it holds, what is kept is written back and read
// again unchanged.
#include <array>

#include "core/shell/window_state.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varlo_fuzz;
  using namespace varlo::core::shell;
  const auto text = as_text(data, size);
  static const std::array<std::string, 1> excluded = {"menubar"};

  auto read = parse_window_state(text, excluded);
  if (read.windows.contains("menubar")) fail("an excluded window was kept", text);
  for (const auto& [label, window] : read.windows)
    if (window.width == 0 || window.height == 0 || window.width > WINDOW_EXTENT_LIMIT ||
        window.height > WINDOW_EXTENT_LIMIT)
      fail("a window of an impossible size was kept", text);

  auto written = window_state_text(read.windows);
  auto back = parse_window_state(written, excluded);
  if (back.damaged || back.windows != read.windows) fail("the saved state does not read back", written);
  return 0;
}
