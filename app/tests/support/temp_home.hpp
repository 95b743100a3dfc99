#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "scoped_env.hpp"

namespace varlo::core::testing {

// A fresh temporary folder that stands in for the user's home while the object lives: HOME, the XDG_* base
// folders and VARLO_HOME point inside it, so no test reaches the real home. The previous environment comes back and
// the folder is removed at the end.
class TempHome {
 public:
  TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Sets or, with none, unsets one variable for the rest of the test.
  void set_env(const std::string& name, const std::optional<std::string>& value);

 private:
  varlo_test::TempDir dir_;  // removed last, after the environment came back
  std::filesystem::path root_;
  varlo_test::ScopedEnv env_;
};

}  // namespace varlo::core::testing
