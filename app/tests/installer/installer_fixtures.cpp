/*
 * Builds the inputs the installer tests use: gzip tar archives written with libarchive from a list
 * of entries, a package tree that installs, and a way to run code on a thread without the
 * capabilities that let root pass file permissions. good_tree produces entries, and write_archive
 * turns them into a package file.
 */
#include "installer_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace varlo::installer::testing {

namespace fs = std::filesystem;

void write_archive(const fs::path& to, const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A failed ASSERT_EQ returns from this function and fails the test, so callers learn of it
  // through gtest rather than through a result.
  ASSERT_EQ(archive_write_open_filename(writer, to.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Only files get a size, and the header then promises exactly that many data bytes.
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
        // A hard link carries the regular file type but no size, so no data follows its header;
        // content names the path it links to.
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

bool without_file_privileges(const std::function<void()>& run) {
  bool dropped = false;
  std::thread bound([&] {
    if (::geteuid() == 0) {
      // Version 3 takes two data words of 32 capabilities each, and pid 0 names the calling
      // thread.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2]{};
      // On any failure the thread returns before dropped is set, so run never runs and the caller
      // gets false.
      if (::syscall(SYS_capget, &header, data) != 0) return;
      // Each capability clears bit capability % 32 of word capability / 32, and only in the
      // effective set.
      for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[capability / 32].effective &= ~(1u << (capability % 32));
      if (::syscall(SYS_capset, &header, data) != 0) return;
    }
    dropped = true;
    run();
  });
  // Joining makes run finish, and the captured references stay valid, before the answer is
  // returned.
  bound.join();
  return dropped;
}

std::vector<Entry> good_tree(const std::string& version, bool with_daemon) {
  std::vector<Entry> entries{{"bin", Entry::folder},
                             {"bin/varlo-desktop", Entry::file, elf_program("app " + version)},
                             {"bin/varlo-desktop-update", Entry::file, elf_program("installer " + version)},
                             {"share/applications", Entry::folder},
                             {"share/applications/varlo.desktop", Entry::file, "[Desktop Entry]\n"},
                             {"share/icons/varlo.png", Entry::file, "png"},
                             {"share/icons/current.png", Entry::symlink, "varlo.png"}};
  // The daemon's content is plain text, not an ELF header.
  if (with_daemon) entries.push_back({"bin/varlo", Entry::file, "daemon " + version});
  return entries;
}

}  // namespace varlo::installer::testing
