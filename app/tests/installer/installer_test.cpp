/*
 * Exercises the installer against a temporary home whose root holds version 0.3.0 and a relative
 * current link to it. The fixture's install helpers write an archive, hand its bytes to
 * install_version through extract_archive, and collect every logged line. The tests check the swap
 * of current, what is carried over or removed, and the refusal of hostile archives, broken links
 * and foreign folders before anything is written. Further tests cover extraction bounds, argument
 * parsing, package reading and signature checks, the root lock, and start_with_fallback rolling
 * back to the previous version.
 */
#include "installer/installer.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "core/child_process.hpp"
#include "core/updater/updater.hpp"
#include "installer/package.hpp"
#include "installer_fixtures.hpp"
#include "support/polling.hpp"
#include "support/temp_home.hpp"
#include "support/update_fixtures.hpp"

namespace varlo::installer {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::write_file;

using testing::Entry;
using testing::good_tree;
using testing::write_archive;

// Reads the whole file as text and copies it byte for byte, the form extract_archive and
// verify_package take.
std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  const std::string text = read_file(file);
  return {text.begin(), text.end()};
}

class InstallerTest : public ::testing::Test {
 protected:
  // Sets up an installed 0.3.0 with its app and daemon, and current as the relative link
  // "versions/0.3.0", the spelling that current() later compares against.
  InstallerTest() {
    root = home.root() / "Varlo";
    fs::create_directories(root / "versions/0.3.0/bin");
    write_file(root / "versions/0.3.0/bin/varlo-desktop", testing::elf_program("app 0.3.0"));
    write_file(root / "versions/0.3.0/bin/varlo", "daemon 0.3.0");
    fs::create_directory_symlink("versions/0.3.0", root / "current");
  }

  // Each call overwrites the same package file; the result holds the previous version's name,
  // nullopt when none is known, or an error text.
  std::expected<std::optional<std::string>, std::string> install(const std::vector<Entry>& entries,
                                                                 const std::string& version = "0.4.0") {
    const fs::path package = home.root() / "package.tar.gz";
    write_archive(package, entries);
    return install_bytes(bytes_of(package), version);
  }
  std::expected<std::optional<std::string>, std::string> install_bytes(const std::vector<std::uint8_t>& bytes,
                                                                       const std::string& version = "0.4.0") {
    // The extractor captures bytes by reference, which is valid only for the length of this call;
    // every logged line is appended to lines.
    return install_version(
        root, version, [&bytes](const fs::path& into) { return extract_archive(bytes, into); },
        [this](std::string_view line) { lines.emplace_back(line); });
  }

  // Gives the link's text as written, not resolved, so the tests check the exact relative
  // spelling.
  std::string current() const { return fs::read_symlink(root / "current").string(); }
  std::vector<std::string> versions() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "versions"))
      names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no defined order.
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
  // The result is an optional that names the version current led to before the swap.
  EXPECT_EQ(*installed, "0.3.0") << "the previous version";
  EXPECT_EQ(current(), "versions/0.4.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), testing::elf_program("app 0.4.0"));
  // with_daemon is true, so the package's own daemon program replaces the one in use.
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.4.0") << "the package's own daemon program";
  EXPECT_EQ(fs::read_symlink(root / "current/share/icons/current.png"), "varlo.png");
  EXPECT_NE(fs::status(root / "current/bin/varlo-desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(versions(), (std::vector<std::string>{"0.3.0", "0.4.0"})) << "the previous version stays";
  // No staged link is left beside current once the swap is done.
  EXPECT_FALSE(fs::exists(root / ".current.new"));
}

// The first install carries 0.3.0's daemon into 0.4.0; the second carries that copy on from 0.4.0,
// so it still reads "daemon 0.3.0", while 0.3.0 itself is removed.
TEST_F(InstallerTest, CarriesTheDaemonProgramOverAndKeepsOnlyThePreviousVersion) {
  ASSERT_TRUE(install(good_tree("0.4.0", false)));
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.3.0");
  ASSERT_TRUE(install(good_tree("0.5.0", false), "0.5.0"));
  EXPECT_EQ(current(), "versions/0.5.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.3.0");
  EXPECT_EQ(versions(), (std::vector<std::string>{"0.4.0", "0.5.0"}));
}

TEST_F(InstallerTest, HostileOrBrokenArchivesLeaveCurrentAlone) {
  // Each helper changes the installable tree in exactly one way, so a case's failure can come only
  // from that change.
  auto with = [](std::vector<Entry> extra) {
    auto entries = good_tree("0.4.0", true);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  auto without = [](std::string_view path) {
    auto entries = good_tree("0.4.0", true);
    std::erase_if(entries, [path](const Entry& e) { return e.path == path; });
    return entries;
  };
  auto replaced = [&without](std::string_view path, Entry entry) {
    auto entries = without(path);
    entries.push_back(std::move(entry));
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
      {"no installer", without("bin/varlo-desktop-update")},
      {"a program that is a script",
       replaced("bin/varlo-desktop", {"bin/varlo-desktop", Entry::file, "#!/bin/sh\necho hi\n"})},
      {"a 32-bit program",
       replaced("bin/varlo-desktop", {"bin/varlo-desktop", Entry::file, testing::elf_program("x", 1, 62)})},
      {"a program for another machine", replaced("bin/varlo-desktop-update", {"bin/varlo-desktop-update", Entry::file,
                                                                              testing::elf_program("x", 2, 183)})},
      {"a program that is not executable",
       replaced("bin/varlo-desktop", {"bin/varlo-desktop", Entry::file, testing::elf_program("x"), 0644})},
      {"a program that is a link",
       replaced("bin/varlo-desktop", {"bin/varlo-desktop", Entry::symlink, "../share/icons/varlo.png"})},
      {"a program that is a folder", replaced("bin/varlo-desktop", {"bin/varlo-desktop", Entry::folder})},
  };
  // Every case must fail and leave current, its program and the versions untouched, with no
  // staging folder left and nothing at the two paths the escaping entries aim for.
  for (const Case& c : cases) {
    lines.clear();
    auto installed = install(c.entries);
    EXPECT_FALSE(installed) << c.name;
    EXPECT_EQ(current(), "versions/0.3.0") << c.name;
    EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), testing::elf_program("app 0.3.0")) << c.name;
    EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"}) << c.name << ": nothing partial is left";
    EXPECT_FALSE(fs::exists(home.root() / "evil")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/varlo-evil")) << c.name;
  }
}

TEST_F(InstallerTest, ATruncatedStreamFails) {
  const fs::path whole = home.root() / "whole.tar.gz";
  std::vector<Entry> entries = good_tree("0.4.0", true);
  // Two runs of 200,000 bytes make the compressed stream long enough that the half cut falls
  // inside the data.
  entries.push_back({"share/big", Entry::file, std::string(200'000, 'z') + std::string(200'000, 'q')});
  write_archive(whole, entries);
  const std::string bytes = read_file(whole);
  // Half the stream, all but the 8-byte gzip trailer of CRC and length, and only the first 40
  // bytes.
  for (std::size_t keep : {bytes.size() / 2, bytes.size() - 8, std::size_t{40}}) {
    // A vector built from the string's iterators over the first keep bytes.
    auto installed = install_bytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
    EXPECT_FALSE(installed) << keep;
    EXPECT_EQ(current(), "versions/0.3.0");
    EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"});
  }
}

TEST_F(InstallerTest, AnExtractionStaysWithinItsBound) {
  const fs::path package = home.root() / "bound.tar.gz";
  write_archive(package, {{"bin", Entry::folder}, {"bin/big", Entry::file, std::string(10'000, 'b')}});
  struct Case {
    std::uintmax_t max_bytes;
    bool extracts;
  };
  // Two header blocks and the file's bytes: 11024.
  const Case cases[] = {{MAX_UNPACKED_BYTES, true}, {11'024, true}, {11'023, false}, {10'000, false}, {0, false}};
  const auto bytes = bytes_of(package);
  for (const Case& c : cases) {
    const fs::path into = home.root() / "into";
    // The target is made anew for each case, so files left by one bound cannot meet the next.
    fs::remove_all(into);
    fs::create_directory(into);
    auto extracted = extract_archive(bytes, into, c.max_bytes);
    ASSERT_EQ(extracted.has_value(), c.extracts) << c.max_bytes << (extracted ? "" : ": " + extracted.error());
    if (!c.extracts) {
      EXPECT_FALSE(fs::exists(into / "bin/big")) << c.max_bytes;
      // The error names the bound passed in, not the archive's size.
      EXPECT_EQ(extracted.error(), "the archive unpacks to more than " + std::to_string(c.max_bytes) + " bytes");
    }
  }
  // The default bound is 4 GiB.
  EXPECT_EQ(MAX_UNPACKED_BYTES, 4ull * 1024 * 1024 * 1024);
}

TEST_F(InstallerTest, RefusesToReplaceTheVersionInUse) {
  // The package's version equals the one current leads to, so it is refused and the program in use
  // is untouched.
  auto installed = install(good_tree("0.3.0", true), "0.3.0");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "version 0.3.0 is the one in use");
  EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), testing::elf_program("app 0.3.0"));
}

TEST_F(InstallerTest, CurrentCountsAsTheVersionItLeadsToHoweverItIsSpelled) {
  fs::create_directories(home.root() / "elsewhere/0.3.0");
  struct Case {
    const char* name;
    fs::path current;
    std::optional<std::string> previous;  // none: the link is broken
  };
  // The first four spellings all resolve to versions/0.3.0 and name it as the previous version;
  // the last three resolve to something that is no version directory, so the previous is nullopt.
  const Case cases[] = {
      {"relative", "versions/0.3.0", "0.3.0"},
      {"absolute", root / "versions/0.3.0", "0.3.0"},
      {"through ..", "../Varlo/versions/0.3.0", "0.3.0"},
      {"through the version's own folder", "versions/0.3.0/bin/..", "0.3.0"},
      {"a folder of the same name elsewhere", home.root() / "elsewhere/0.3.0", std::nullopt},
      {"a folder inside the version", "versions/0.3.0/bin", std::nullopt},
      {"a version that is not there", "versions/0.2.9", std::nullopt},
  };
  for (const Case& c : cases) {
    // An older version beside the one in use: the clean-up removes it only when it knows which one is in use.
    fs::create_directories(root / "versions/0.2.0");
    // Clears the 0.4.0 made by the previous case, so each install starts fresh.
    fs::remove_all(root / "versions/0.4.0");
    fs::remove(root / "current");
    fs::create_directory_symlink(c.current, root / "current");
    lines.clear();

    auto installed = install(good_tree("0.4.0", false));
    ASSERT_TRUE(installed) << c.name << ": " << installed.error();
    EXPECT_EQ(*installed, c.previous) << c.name;
    EXPECT_EQ(current(), "versions/0.4.0") << c.name;
    if (c.previous) {
      // With a known version in use, 0.2.0 is removed and only the one in use and the new one
      // stay.
      EXPECT_EQ(versions(), (std::vector<std::string>{"0.3.0", "0.4.0"})) << c.name << ": the version in use stays";
      EXPECT_EQ(read_file(root / "current/bin/varlo"), "daemon 0.3.0") << c.name << ": carried over";
    } else {
      EXPECT_EQ(versions(), (std::vector<std::string>{"0.2.0", "0.3.0", "0.4.0"})) << c.name << ": none is removed";
      // The line quotes the link as spelled, not as resolved.
      const std::string said = (root / "current").string() + " leads to " + c.current.string() +
                               ", which is no version in " + (root / "versions").string() + "; no version is removed";
      // PrintToString shows every logged line when the expected one is missing.
      EXPECT_NE(std::ranges::find(lines, said), lines.end()) << c.name << ": " << ::testing::PrintToString(lines);
    }
  }
}

TEST_F(InstallerTest, AVersionsFolderThatIsALinkStopsTheInstallBeforeItWrites) {
  // The root's versions moved elsewhere, with a link left in their place: the clean-up would delete there.
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::rename(root / "versions", elsewhere);
  fs::create_directories(elsewhere / "0.2.0");
  // current's text stays "versions/0.3.0", so it still resolves through the new link into
  // elsewhere.
  fs::create_directory_symlink(elsewhere, root / "versions");

  auto installed = install(good_tree("0.4.0", true));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            (root / "versions").string() + " is a link, not the installer's folder of versions; nothing was written");
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(elsewhere))
    kept.push_back(entry.path().filename().string());
  std::ranges::sort(kept);
  // Both 0.2.0 and 0.3.0 are still in elsewhere, so no clean-up ran through the link.
  EXPECT_EQ(kept, (std::vector<std::string>{"0.2.0", "0.3.0"}));
  EXPECT_EQ(current(), "versions/0.3.0");
}

TEST_F(InstallerTest, ACurrentThatLeadsToNoVersionNeitherRemovesNorReplacesOne) {
  fs::create_directories(home.root() / "elsewhere/0.3.0");
  struct Case {
    const char* name;
    fs::path current;
  };
  const Case cases[] = {
      {"a staging folder", "versions/0.3.0.partial"},
      {"a folder elsewhere", home.root() / "elsewhere/0.3.0"},
  };
  for (const Case& c : cases) {
    // Clears the 0.5.0 installed by the previous case.
    fs::remove_all(root / "versions/0.5.0");
    for (const char* version : {"0.2.0", "0.3.0.partial", "0.4.0"})
      fs::create_directories(root / "versions" / version);
    write_file(root / "versions/0.4.0/marker", "kept");
    fs::remove(root / "current");
    fs::create_directory_symlink(c.current, root / "current");
    // A snapshot, so the failed install can be shown to change no version.
    const std::vector<std::string> before = versions();

    // 0.4.0 is already installed, and with current leading to no version the installer refuses to
    // replace it.
    auto replaced = install(good_tree("0.4.0", true));
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_EQ(replaced.error(), (root / "current").string() + " leads to " + c.current.string() +
                                    ", which is no version in " + (root / "versions").string() + "; the installed " +
                                    (root / "versions/0.4.0").string() + " is not replaced, and nothing was written")
        << c.name;
    // The marker proves the installed 0.4.0 was not replaced.
    EXPECT_EQ(read_file(root / "versions/0.4.0/marker"), "kept") << c.name;
    EXPECT_EQ(versions(), before) << c.name;

    // A version not yet installed still goes in, with nullopt as the previous version and no
    // version removed, not even the staging folder.
    auto installed = install(good_tree("0.5.0", true), "0.5.0");
    ASSERT_TRUE(installed) << c.name << ": " << installed.error();
    EXPECT_EQ(*installed, std::nullopt) << c.name;
    EXPECT_EQ(current(), "versions/0.5.0") << c.name;
    std::vector<std::string> kept = before;
    kept.emplace_back("0.5.0");
    EXPECT_EQ(versions(), kept) << c.name << ": none is removed";
  }
}

TEST_F(InstallerTest, ACurrentThatIsNoLinkStopsTheInstallBeforeItWritesAndIsKept) {
  fs::remove(root / "current");
  // current becomes a real folder holding a file of the user's own.
  fs::create_directories(root / "current/bin");
  write_file(root / "current/bin/varlo-desktop", "mine");
  auto installed = install(good_tree("0.4.0", true));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), (root / "current").string() +
                                   " is a folder, not the installer's link to the version in use; nothing was written. "
                                   "Move it out of " +
                                   root.string() + " by hand, then run this again");
  // The folder and its file are kept as they were.
  EXPECT_EQ(read_file(root / "current/bin/varlo-desktop"), "mine");
  EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"});
}

TEST(InstallerArguments, AreReadStrictly) {
  using Args = std::vector<std::string>;
  // A complete, well-formed set; "--start" is a flag that takes no value.
  auto parsed = parse_arguments(Args{"--package", "/t/p.tar.gz", "--signature", "c2ln", "--root", "/r", "--version",
                                     "0.4.0", "--pid", "77", "--start"});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->package, "/t/p.tar.gz");
  EXPECT_EQ(parsed->signature, "c2ln");
  EXPECT_EQ(parsed->root, "/r");
  EXPECT_EQ(parsed->version, "0.4.0");
  EXPECT_EQ(parsed->pid, 77);
  EXPECT_TRUE(parsed->start);
  // Each list breaks one rule against the good set: a version with "..", a slash or a newline; a
  // relative package path; a pid that is no number; no pid; no signature with a stray argument
  // after "--"; an unknown flag.
  const Args bad[] = {
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "../x", "--pid", "1"},
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "0.4.0/x", "--pid", "1"},
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "0.4.0\nforged", "--pid", "1"},
      {"--package", "p", "--signature", "s", "--root", "/r", "--version", "0.4.0", "--pid", "1"},
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "0.4.0", "--pid", "x"},
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "0.4.0"},
      {"--package", "/p", "--root", "/r", "--version", "0.4.0", "--pid", "1", "--", "x"},
      {"--package", "/p", "--signature", "s", "--root", "/r", "--version", "0.4.0", "--pid", "1", "--force"},
  };
  for (const Args& args : bad)
    EXPECT_FALSE(parse_arguments(args)) << ::testing::PrintToString(args);
}

TEST_F(InstallerTest, TheAppFindsItsPackagedCopyWhereTheInstallerPutsIt) {
  ASSERT_TRUE(install(good_tree("0.4.0", true)));
  // From the program's path the app finds the root and the installer beside it in the same
  // version.
  auto copy = core::updater::packaged_copy_of(root / "versions/0.4.0/bin/varlo-desktop");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->root, root);
  EXPECT_EQ(copy->installer, root / "versions/0.4.0/bin/varlo-desktop-update");
  // 0.3.0 was set up without an installer program, so it has no packaged copy.
  EXPECT_TRUE(core::updater::packaged_copy_of(root / "versions/0.3.0/bin/varlo-desktop") == std::nullopt)
      << "the old version kept no installer";
  fs::remove(root / "current");
  // current is now an absolute link to the same version, and that spelling is not accepted.
  fs::create_directory_symlink(root / "versions/0.4.0", root / "current");
  EXPECT_FALSE(core::updater::packaged_copy_of(root / "versions/0.4.0/bin/varlo-desktop"))
      << "a link the installer did not make";
}

TEST_F(InstallerTest, APackageIsReadOnlyFromAFileOnlyThisUserCouldWrite) {
  const fs::path package = home.root() / "package.tar.gz";
  write_file(package, "package bytes");
  ::chmod(package.c_str(), 0600);
  auto read = read_package(package);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), "package bytes");
  // "package bytes" is 13 bytes, more than a bound of 5.
  EXPECT_FALSE(read_package(package, 5)) << "larger than the bound";

  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string refusal;
  };
  auto copy_with_mode = [this](const char* name, mode_t mode) {
    const fs::path path = home.root() / name;
    write_file(path, "package bytes");
    ::chmod(path.c_str(), mode);
    return path;
  };
  const Case cases[] = {
      {"group-writable", [&] { return copy_with_mode("g.tar.gz", 0620); }, "may be written by others"},
      {"world-writable", [&] { return copy_with_mode("o.tar.gz", 0602); }, "may be written by others"},
      {"a link",
       [&] {
         // A link to the readable package is refused at opening, so reading does not follow links.
         fs::create_symlink(package, home.root() / "link.tar.gz");
         return home.root() / "link.tar.gz";
       },
       "cannot open"},
      {"a fifo",
       [&] {
         ::mkfifo((home.root() / "fifo").c_str(), 0600);
         return home.root() / "fifo";
       },
       "is not a file"},
      {"missing", [&] { return home.root() / "none.tar.gz"; }, "cannot open"},
  };
  for (const Case& c : cases) {
    auto refused = read_package(c.make());
    ASSERT_FALSE(refused) << c.name;
    // Only part of the refusal is matched, since the full text also names the path.
    EXPECT_NE(refused.error().find(c.refusal), std::string::npos) << c.name << ": " << refused.error();
  }
  // Another user's file: only a test that may give files away can make one.
  if (::geteuid() == 0) {
    const fs::path foreign = copy_with_mode("foreign.tar.gz", 0644);
    // Giving a file to another owner needs root, hence the check above.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = read_package(foreign);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos) << refused.error();
  }
}

TEST_F(InstallerTest, APackageMustBeSignedForTheVersionAndPlatformAskedFor) {
  const fs::path package = home.root() / "package.tar.gz";
  write_archive(package, good_tree("0.4.0", true));
  const auto bytes = bytes_of(package);
  // The public key of the "test" key, which signs every case but the last.
  const std::string key = core::testing::public_key_of("test");
  struct Case {
    std::string comment;
    std::string key_name = "test";
    std::string version = "0.4.0";
    bool verifies = false;
  };
  // Only the exact comment "varlo-desktop 0.4.0 linux-x86_64", asked for as 0.4.0 and signed by
  // the matching key, verifies; a wrong version, platform, extra space, other text or other key
  // fails.
  const Case cases[] = {
      {.comment = "varlo-desktop 0.4.0 linux-x86_64", .verifies = true},
      {.comment = "varlo-desktop 0.3.0 linux-x86_64"},
      {.comment = "varlo-desktop 0.4.0 linux-x86_64", .version = "9.9.9"},
      {.comment = "varlo-desktop 0.4.0 linux-aarch64"},
      {.comment = "varlo-desktop 0.4.0 linux-x86_64 "},
      {.comment = "varlo-desktop  0.4.0 linux-x86_64"},
      {.comment = "varlo test package"},
      {.comment = "varlo-desktop 0.4.0 linux-x86_64", .key_name = "other"},
  };
  for (const Case& c : cases) {
    const std::string signature = core::testing::sign_file(package, c.key_name, false, c.comment);
    auto verified = verify_package(bytes, signature, key, c.version);
    EXPECT_EQ(verified.has_value(), c.verifies) << c.comment << " for " << c.version << " by " << c.key_name;
  }
  const std::string good = core::testing::sign_file(package, "test", false, "varlo-desktop 0.4.0 linux-x86_64");
  auto changed = bytes;
  // Flips the lowest bit of the middle byte.
  changed[changed.size() / 2] ^= 1;
  auto refused = verify_package(changed, good, key, "0.4.0");
  ASSERT_FALSE(refused) << "a swapped byte";
  EXPECT_EQ(refused.error(), "The signature verification failed");
  refused = verify_package(bytes, good, key, "9.9.9");
  ASSERT_FALSE(refused);
  // The refusal quotes the comment the signature carries.
  EXPECT_NE(refused.error().find(R"("varlo-desktop 0.4.0 linux-x86_64")"), std::string::npos) << refused.error();
}

TEST_F(InstallerTest, InstallersOnOneRootTakeTurns) {
  std::vector<std::string> said;
  std::mutex mutex;
  // The mutex guards said, since both threads log through say.
  auto say = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    said.emplace_back(line);
  };
  auto locked = lock_root(root, say);
  ASSERT_TRUE(locked) << locked.error();
  // Resetting the optional destroys the RootLock at a chosen moment, and the expected order shows
  // that this releases the lock.
  std::optional<RootLock> first(std::move(*locked));
  std::thread second([&] {
    auto lock = lock_root(root, say);
    say(lock ? "second holds the lock" : lock.error());
  });
  // Polls until the second thread has logged; while first holds the lock the only line it can log
  // is the waiting one, checked at the end.
  ASSERT_TRUE(core::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return !said.empty();
  }));
  say("first lets go");
  first.reset();
  second.join();
  // The order proves the second installer waited until the first let go.
  EXPECT_EQ(said, (std::vector<std::string>{"another install runs on " + root.string() + "; waiting for it to end",
                                            "first lets go", "second holds the lock"}));
}

// The versions a start may fall back between: 0.3.0 starts, 0.4.0 is what the case makes it.
class StartTest : public InstallerTest {
 protected:
  // 0.3.0's program becomes the real "true", 0.4.0 gets an empty bin for each case to fill, and
  // current leads to 0.4.0.
  StartTest() {
    testing::copy_program("true", root / "versions/0.3.0/bin/varlo-desktop");
    fs::create_directories(root / "versions/0.4.0/bin");
    fs::remove(root / "current");
    fs::create_directory_symlink("versions/0.4.0", root / "current");
  }
  bool start() {
    // Gives the program a 2000 ms window and names 0.3.0 as the version to fall back to.
    return start_with_fallback(root, "0.3.0", std::chrono::milliseconds(2000),
                               [this](std::string_view line) { lines.emplace_back(line); });
  }
};

TEST_F(StartTest, ANewVersionThatStartsStays) {
  testing::copy_program("true", root / "versions/0.4.0/bin/varlo-desktop");
  EXPECT_TRUE(start());
  EXPECT_EQ(current(), "versions/0.4.0");
  // One line, naming the program through current.
  EXPECT_EQ(lines, std::vector<std::string>{"started " + current_program(root).string()});
}

TEST_F(StartTest, ANewVersionThatFailsToStartGivesWayToThePreviousOne) {
  // Taken once, because the path goes through current and names the same file after the rollback.
  const std::string program = current_program(root).string();
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string failure;
  };
  const Case cases[] = {
      {"ends with 1", [&] { testing::copy_program("false", root / "versions/0.4.0/bin/varlo-desktop"); },
       "it ended with status 1"},
      {"cannot be started",
       [&] { write_file(root / "versions/0.4.0/bin/varlo-desktop", testing::elf_program("not runnable")); },
       "could not start " + program + ": Permission denied"},
  };
  for (const Case& c : cases) {
    fs::create_directories(root / "versions/0.4.0/bin");
    c.make();
    fs::remove(root / "current");
    fs::create_directory_symlink("versions/0.4.0", root / "current");
    lines.clear();
    EXPECT_FALSE(start()) << c.name;
    EXPECT_EQ(current(), "versions/0.3.0") << c.name;
    // The failed version is removed, leaving only 0.3.0.
    EXPECT_EQ(versions(), std::vector<std::string>{"0.3.0"}) << c.name << ": the failed version is gone";
    std::vector<std::string> expected;
    // A program that could not start logs only its failure; one that started and ended logs both
    // lines.
    if (c.failure.starts_with("could not")) {
      expected = {c.failure};
    } else {
      expected = {"started " + program, c.failure};
    }
    expected.push_back("0.4.0 did not start; current is 0.3.0 again");
    expected.push_back("started " + program);
    EXPECT_EQ(lines, expected) << c.name;
  }
}

TEST_F(StartTest, AFailedStartWithoutAnotherVersionKeepsTheOnlyOne) {
  // Given the version that failed as its own previous one, a rollback would switch current to itself and then delete
  // the version current names.
  testing::copy_program("false", root / "versions/0.4.0/bin/varlo-desktop");
  fs::remove_all(root / "versions/0.3.0");
  // Passes the failed version as its own previous one.
  EXPECT_FALSE(start_with_fallback(root, "0.4.0", std::chrono::milliseconds(2000),
                                   [this](std::string_view line) { lines.emplace_back(line); }));
  EXPECT_EQ(current(), "versions/0.4.0");
  EXPECT_EQ(versions(), std::vector<std::string>{"0.4.0"});
  // No rollback line follows the failure.
  EXPECT_EQ(lines, (std::vector<std::string>{"started " + current_program(root).string(), "it ended with status 1"}));
}

TEST_F(StartTest, AProgramThatRunsOnPastTheWindowHasStarted) {
  // A shell script is no ELF program, but starting checks nothing but how the program fares.
  const fs::path pid_file = home.root() / "running.pid";
  write_file(root / "versions/0.4.0/bin/varlo-desktop",
             "#!/bin/sh\necho $$ >" + pid_file.string() + "\nexec sleep 30\n");
  fs::permissions(root / "versions/0.4.0/bin/varlo-desktop", fs::perms::owner_all);
  // A 200 ms window, which the 30 s sleep outlasts.
  EXPECT_TRUE(start_with_fallback(root, "0.3.0", std::chrono::milliseconds(200), [](std::string_view) {}));
  EXPECT_EQ(current(), "versions/0.4.0");
  // Waits until the shell has written a whole line, so the pid is not read half written.
  ASSERT_TRUE(core::testing::eventually([&] { return fs::exists(pid_file) && read_file(pid_file).ends_with("\n"); }));
  // $$ is the shell's pid, and exec keeps it for sleep, so this is the running program.
  const pid_t running = std::stoi(read_file(pid_file));
  EXPECT_EQ(::kill(running, 0), 0) << "it still runs";
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

}  // namespace
}  // namespace varlo::installer
