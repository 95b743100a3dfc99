/*
 * Points the home and XDG variables at a fresh temporary folder for the life of a TempHome.
 */
#include "support/temp_home.hpp"

#include <string>

namespace varlo::core::testing {

namespace fs = std::filesystem;

// dir_ is declared before root_, so the folder exists by the time root_ copies its path.
TempHome::TempHome() : root_(dir_.path()) {
  set_env("HOME", root_.string());
  set_env("XDG_DATA_HOME", (root_ / ".local/share").string());
  set_env("XDG_CONFIG_HOME", (root_ / ".config").string());
  set_env("XDG_CACHE_HOME", (root_ / ".cache").string());
  set_env("XDG_STATE_HOME", (root_ / ".local/state").string());
  // The runtime folder exists and is private, as a session's runtime folder is.
  fs::create_directory(root_ / "run");
  // Replacing the permissions with owner_all leaves mode 0700, so only the owner can enter.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  set_env("XDG_RUNTIME_DIR", (root_ / "run").string());
  set_env("VARLO_HOME", (root_ / "varlo-home").string());
}

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

}  // namespace varlo::core::testing
