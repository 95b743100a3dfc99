// varlo-desktop-update: installs a verified update package while the app is not running, and is what a person runs
// for the first install and the removal. The app starts it detached and ends; this program waits for that, puts the
// new version in place and, when asked, starts the version in use (the new one, or the old one again after a
// failure). Everything it does to the root is logged to <root>/update.log.
#include <string>
#include <vector>

#include "installer/installer.hpp"
#include "installer/run.hpp"
#include "varlo_config/app_config.hpp"

int main(int argc, char** argv) {
  varlo::installer::keep_standard_streams();
  const auto& config = varlo::config::app_config();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return varlo::installer::run_installer(arguments, {.public_key = config.plugins.updater.pubkey,
                                                     .identifier = config.identity.identifier,
                                                     .version = config.identity.version,
                                                     .start_window = varlo::installer::START_WINDOW});
}
