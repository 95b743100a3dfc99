// The update installer's extraction of a package, with the input as the package's bytes. Each input is extracted into
// a fresh folder inside a sandbox folder; afterwards the sandbox holds only that folder, the working folder is the
// one before, and no symbolic link under the folder resolves outside it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "installer/installer.hpp"

namespace {

namespace fs = std::filesystem;

// Enough for the small packages the corpus holds; larger ones fail before they are written.
constexpr std::uintmax_t MAX_EXTRACTED_BYTES = 1 << 20;

void remove_tree(const fs::path& folder);

// The process's own scratch folder, removed when it ends: the sandbox goes in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "varlo-fuzz-installer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) varlo_fuzz::fail("cannot make a scratch folder", std::strerror(errno));
    folder_ = pattern;
  }
  ~Scratch() { remove_tree(folder_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

const fs::path& scratch() {
  static const Scratch scratch;
  return scratch.folder();
}

bool inside(const fs::path& path, const fs::path& folder) {
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

void check_tree(const fs::path& sandbox, const fs::path& into) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sandbox, ec))
    if (entry.path() != into) varlo_fuzz::fail("the extraction wrote beside its folder", entry.path().string());
  if (!fs::is_directory(fs::symlink_status(into, ec))) varlo_fuzz::fail("the folder is no longer a folder");

  const fs::path real_into = fs::canonical(into, ec);
  if (ec) varlo_fuzz::fail("the folder cannot be resolved", ec.message());
  for (auto it = fs::recursive_directory_iterator(into, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::error_code resolving;
    const fs::path resolved = fs::weakly_canonical(it->path(), resolving);
    // A loop of links resolves nowhere, which is not outside.
    if (resolving) continue;
    if (!inside(resolved, real_into))
      varlo_fuzz::fail("a link leads outside the folder",
                       it->path().string() + " -> " + fs::read_symlink(it->path(), resolving).string());
  }
}

// Makes everything under `folder` removable again (an archive may drop the owner's write permission).
void remove_tree(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(folder, ec);
  if (fs::exists(fs::symlink_status(folder, ec))) varlo_fuzz::fail("the folder cannot be removed", folder.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varlo_fuzz;
  const fs::path sandbox = scratch() / "sandbox";
  const fs::path into = sandbox / "version.partial";
  std::error_code ec;
  fs::create_directories(into, ec);
  if (ec) fail("cannot make the folder", ec.message());
  const fs::path working = fs::current_path();

  auto extracted = varlo::installer::extract_archive({data, size}, into, MAX_EXTRACTED_BYTES);
  if (!extracted && extracted.error().empty()) fail("a failed extraction without a reason");
  if (fs::current_path() != working) fail("the extraction left the working folder changed");

  check_tree(sandbox, into);
  for (const auto& entry : fs::directory_iterator(scratch(), ec))
    if (entry.path() != sandbox) fail("the extraction wrote beside its sandbox", entry.path().string());
  remove_tree(sandbox);
  return 0;
}
