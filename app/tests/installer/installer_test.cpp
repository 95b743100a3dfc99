#include "installer/installer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_home.hpp"
#include "support/update_fixtures.hpp"

namespace varlo::installer {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::write_file;

// One entry of an archive the test builds.
struct Entry {
  std::string path;
  enum Kind { file, folder, symlink, hardlink, fifo } kind = file;
  std::string content;  // the file's bytes, or the link's target
};

// Writes a gzip-compressed tar archive with libarchive's writer, entries as given, whatever they hold.
void write_archive(const fs::path& to, const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, to.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.kind == Entry::folder ? 0755 : 0755);
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
    if (e.kind == Entry::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

std::vector<Entry> good_tree(const std::string& version, bool with_daemon) {
  std::vector<Entry> entries{{"bin", Entry::folder},
                             {"bin/varlo-desktop", Entry::file, "app " + version},
                             {"bin/varlo-desktop-update", Entry::file, "installer " + version},
                             {"share/applications", Entry::folder},
                             {"share/applications/varlo.desktop", Entry::file, "[Desktop Entry]\n"},
                             {"share/icons/varlo.png", Entry::file, "png"},
                             {"share/icons/current.png", Entry::symlink, "varlo.png"}};
  if (with_daemon) entries.push_back({"bin/varlo", Entry::file, "daemon " + version});
  return entries;
}

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    root = home.root() / "Varlo";
    fs::create_directories(root / "versions/0.3.0/bin");
    write_file(root / "versions/0.3.0/bin/varlo-desktop", "app 0.3.0");
    write_file(root / "versions/0.3.0/bin/varlo", "daemon 0.3.0");
    fs::create_directory_symlink("versions/0.3.0", root / "current");
  }

  std::expected<void, std::string> install(const std::vector<Entry>& entries, const std::string& version = "0.4.0") {
    const fs::path package = home.root() / "package.tar.gz";
    write_archive(package, entries);
    return install_version({package, root, version, 1, true},
                           [this](std::string_view line) { lines.emplace_back(line); });
  }

  std::string current() const { return fs::read_symlink(root / "current").string(); }
  std::vector<std::string> versions() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "versions"))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  core::testing::TempHome home;
  fs::path root;
  std::vector<std::string> lines;
};

TEST_F(InstallerTest, PutsTheVersionInPlaceAndSwapsCurrent) {
  auto installed = install(good_tree("0.4.0", true));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(current(), "versions/0.4.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), "app 0.4.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.4.0") << "the package's own daemon program";
  EXPECT_EQ(fs::read_symlink(root / "current/share/icons/current.png"), "varlo.png");
  EXPECT_NE(fs::status(root / "current/bin/varlo-desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(versions(), (std::vector<std::string>{"0.3.0", "0.4.0"})) << "the previous version stays";
  EXPECT_FALSE(fs::exists(root / ".current.new"));
}

TEST_F(InstallerTest, CarriesTheDaemonProgramOverAndKeepsOnlyThePreviousVersion) {
  ASSERT_TRUE(install(good_tree("0.4.0", false)));
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.3.0");
  ASSERT_TRUE(install(good_tree("0.5.0", false), "0.5.0"));
  EXPECT_EQ(current(), "versions/0.5.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.3.0");
  EXPECT_EQ(versions(), (std::vector<std::string>{"0.4.0", "0.5.0"}));
}

TEST_F(InstallerTest, HostileOrBrokenArchivesLeaveCurrentAlone) {
  auto with = [](std::vector<Entry> extra) {
    auto entries = good_tree("0.4.0", true);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"absolute path", with({{"/tmp/varlo-evil", Entry::file, "x"}})},
      {"dot-dot", with({{"../evil", Entry::file, "x"}})},
      {"dot-dot inside", with({{"bin/../../evil", Entry::file, "x"}})},
      {"absolute link", with({{"bin/etc", Entry::symlink, "/etc"}})},
      {"link out of the tree", with({{"share/up", Entry::symlink, "../../.."}})},
      {"link out through a link",
       with({{"share/self", Entry::symlink, ".."}, {"share/out", Entry::symlink, "self/../.."}})},
      {"link out named as a folder", with({{"up/", Entry::symlink, ".."}})},
      {"link out named with a dot", with({{"up/.", Entry::symlink, ".."}})},
      {"hard link out of the tree", with({{"bin/passwd", Entry::hardlink, "../../etc/passwd"}})},
      {"write through a link", with({{"lib", Entry::symlink, "bin"}, {"lib/sneaky", Entry::file, "x"}})},
      {"a fifo", with({{"bin/pipe", Entry::fifo}})},
      {"no program", {{"share/readme", Entry::file, "x"}}},
  };
  for (const Case& c : cases) {
    lines.clear();
    auto installed = install(c.entries);
    EXPECT_FALSE(installed) << c.name;
    EXPECT_EQ(current(), "versions/0.3.0") << c.name;
    EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), "app 0.3.0") << c.name;
    EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"}) << c.name << ": nothing partial is left";
    EXPECT_FALSE(fs::exists(home.root() / "evil")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/varlo-evil")) << c.name;
  }
}

TEST_F(InstallerTest, ATruncatedStreamFails) {
  const fs::path whole = home.root() / "whole.tar.gz";
  std::vector<Entry> entries = good_tree("0.4.0", true);
  entries.push_back({"share/big", Entry::file, std::string(200'000, 'z') + std::string(200'000, 'q')});
  write_archive(whole, entries);
  const std::string bytes = read_file(whole);
  for (std::size_t keep : {bytes.size() / 2, bytes.size() - 8, std::size_t{40}}) {
    const fs::path cut = home.root() / "cut.tar.gz";
    write_file(cut, std::string_view(bytes).substr(0, keep));
    auto installed = install_version({cut, root, "0.4.0", 1, false}, [](std::string_view) {});
    EXPECT_FALSE(installed) << keep;
    EXPECT_EQ(current(), "versions/0.3.0");
    EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"});
  }
}

TEST_F(InstallerTest, AnExtractionStaysWithinItsBound) {
  const fs::path package = home.root() / "bound.tar.gz";
  write_archive(package, {{"bin", Entry::folder}, {"bin/big", Entry::file, std::string(10'000, 'b')}});
  struct Case {
    std::optional<std::uintmax_t> max_bytes;
    bool extracts;
  };
  // Two header blocks and the file's bytes: 11024.
  const Case cases[] = {{std::nullopt, true}, {11'024, true}, {11'023, false}, {10'000, false}, {0, false}};
  for (const Case& c : cases) {
    const fs::path into = home.root() / "into";
    fs::remove_all(into);
    fs::create_directory(into);
    auto extracted = extract_archive(package, into, c.max_bytes);
    EXPECT_EQ(extracted.has_value(), c.extracts) << c.max_bytes.value_or(0);
    if (!c.extracts) EXPECT_FALSE(fs::exists(into / "bin/big")) << c.max_bytes.value_or(0);
  }
}

TEST_F(InstallerTest, RefusesToReplaceTheVersionInUse) {
  auto installed = install(good_tree("0.3.0", true), "0.3.0");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "version 0.3.0 is the one in use");
  EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), "app 0.3.0");
}

TEST(InstallerArguments, AreReadStrictly) {
  using Args = std::vector<std::string>;
  auto parsed =
      parse_arguments(Args{"--package", "/t/p.tar.gz", "--root", "/r", "--version", "0.4.0", "--pid", "77", "--start"});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->package, "/t/p.tar.gz");
  EXPECT_EQ(parsed->root, "/r");
  EXPECT_EQ(parsed->version, "0.4.0");
  EXPECT_EQ(parsed->pid, 77);
  EXPECT_TRUE(parsed->start);
  const Args bad[] = {
      {"--package", "/p", "--root", "/r", "--version", "../x", "--pid", "1"},
      {"--package", "/p", "--root", "/r", "--version", "0.4.0/x", "--pid", "1"},
      {"--package", "p", "--root", "/r", "--version", "0.4.0", "--pid", "1"},
      {"--package", "/p", "--root", "/r", "--version", "0.4.0", "--pid", "x"},
      {"--package", "/p", "--root", "/r", "--version", "0.4.0"},
      {"--package", "/p", "--root", "/r", "--version", "0.4.0", "--pid", "1", "--force"},
  };
  for (const Args& args : bad)
    EXPECT_FALSE(parse_arguments(args)) << args[5];
}

}  // namespace
}  // namespace varlo::installer
