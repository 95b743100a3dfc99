// The test build of the installer for the update's end-to-end test: the real program, except that it trusts the
// committed test key, as the app's test build does. The shipped installer has none of this.
#include <string>
#include <vector>

#include "installer/installer.hpp"
#include "installer/run.hpp"
#include "test_key.hpp"
#include "varlo_config/app_config.hpp"

int main(int argc, char** argv) {
  const auto& config = varlo::config::app_config();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return varlo::installer::run_installer(arguments, {.public_key = varlo::testing::TEST_PUBLIC_KEY,
                                                     .identifier = config.identity.identifier,
                                                     .version = config.identity.version,
                                                     .start_window = varlo::installer::START_WINDOW});
}
