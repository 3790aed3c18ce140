// The save table on the Linux disk: real files in a temporary folder, the
// faults put between the save policy and the host's verbs.
#include "host/linux/file_system.h"

#include "core/save.h"
#include "core/testing/faulty.h"
#include "core/testing/save_table.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kolvex::testing {
namespace {

// Whether closing a file on the file system of `path` can never fail, as
// the host judges it: there it holds folders, and asks no id of a new file.
bool closes_quietly(const std::string &path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case 0xEF53:     // ext2, ext3, ext4
  case 0x01021994: // tmpfs
  case 0x58465342: // XFS
    return true;
  default:
    return false;
  }
}

// Where the cases' folders go: the system's temporary folder, unless its
// file system is one where runs hold no folders and /dev/shm (tmpfs) is
// there, so that the cases of held folders are played wherever it can be.
std::string parent_folder() {
  if (!closes_quietly(std::filesystem::temp_directory_path()) && closes_quietly("/dev/shm"))
    return "/dev/shm";
  return "";
}

class LinuxTableDisk : public TableDisk {
public:
  // A case that waits (on a pipe, say) ends the tests after a while instead
  // of hanging them.
  LinuxTableDisk() { ::alarm(60); }
  ~LinuxTableDisk() override {
    ::alarm(0);
    for (const auto &[path, fd] : kept_)
      ::close(fd);
  }

  Disk &files() override { return faults_; }
  Faults &faults() override { return faults_; }
  std::string lacks(Need need) override {
    if (need == Need::failing_close && quiet_)
      return "closing a file on ext2-4, XFS and tmpfs cannot fail: the host asks no id of a "
             "new file there (RealFileSystemTest.ARunLeavesNothingOpenWhereClosingMayFailAndWhere"
             "ItCannot writes on ramfs, where it can)";
    if (need == Need::places_ahead && !quiet_)
      return "a run holds no folder where closing may fail, so its temporaries are locked one "
             "by one and none is exchanged ahead";
    return "";
  }
  std::string path(std::string_view relative) override {
    return relative.empty() ? dir_.path() : dir_ / relative;
  }
  std::string process_tag() override { return std::to_string(::getpid()); }
  void put(const Entry &entry) override {
    const std::string at = path(entry.path);
    switch (entry.kind) {
    case Entry::file:
      write_file(at, entry.bytes);
      if (entry.live) {
        // A run that still writes it holds its lock.
        int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << at;
        kept_.emplace(at, fd);
      }
      break;
    case Entry::folder:
      std::filesystem::create_directory(at);
      break;
    case Entry::link:
      std::filesystem::create_symlink(entry.bytes, at);
      break;
    case Entry::device: {
      // A pipe that something reads, without waiting for a writer.
      EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
      if (!entry.unread)
        kept_.emplace(at, ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      break;
    }
    }
  }
  void hold_alone(const std::string &folder) override {
    const std::string at = path(folder);
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << at;
    kept_.emplace(at, fd);
  }
  std::vector<std::string> sweep(const std::string &folder) override {
    // As another run removes leftovers: on a file system where runs hold
    // folders, only while it holds the folder alone; anywhere, only a
    // temporary that is not locked by itself.
    const std::string at = path(folder);
    auto held = kept_.find(at);
    int fd =
        held != kept_.end() ? held->second : ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> taken;
    if (!quiet_ || ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      for (const auto &entry : std::filesystem::directory_iterator(at)) {
        const std::string name = entry.path().filename().string();
        if (!is_temporary_name(name))
          continue;
        int leftover = ::openat(fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (leftover >= 0 && ::fstat(leftover, &st) == 0 && S_ISREG(st.st_mode) &&
            ::flock(leftover, LOCK_SH | LOCK_NB) == 0 && ::unlinkat(fd, name.c_str(), 0) == 0)
          taken.push_back(entry.path().string());
        if (leftover >= 0)
          ::close(leftover);
      }
    }
    if (held == kept_.end())
      ::close(fd);
    return taken;
  }
  std::vector<Entry> entries() override {
    std::vector<Entry> all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string at = entry.path().string();
      Entry found{Entry::file, at.substr(dir_.path().size() + 1), ""};
      if (entry.is_symlink()) {
        found.kind = Entry::link;
        found.bytes = std::filesystem::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        found.kind = Entry::folder;
      } else if (entry.is_fifo()) {
        found.kind = Entry::device;
        // One that nothing read could be sent nothing.
        char buffer[4096];
        if (auto reader = kept_.find(at); reader != kept_.end())
          for (ssize_t got; (got = ::read(reader->second, buffer, sizeof buffer)) > 0;)
            found.bytes.append(buffer, static_cast<size_t>(got));
      } else {
        found.bytes = read_file(at);
      }
      all.push_back(std::move(found));
    }
    return all;
  }
  int open_handles() override {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  }

private:
  TempDir dir_{parent_folder()};
  const bool quiet_ = closes_quietly(dir_.path());
  LinuxDisk disk_;
  FaultyDisk faults_{disk_};
  // What this test holds open as other runs and readers would: live
  // temporaries, folders held alone, the reading ends of pipes.
  std::map<std::string, int> kept_;
};

std::unique_ptr<TableDisk> make_disk() { return std::make_unique<LinuxTableDisk>(); }

INSTANTIATE_TEST_SUITE_P(Linux, SaveTable, ::testing::ValuesIn(save_rows("Linux", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Linux, SaveFaults, ::testing::ValuesIn(fault_rows("Linux", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Linux, SavePool, ::testing::ValuesIn(fault_rows("Linux", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Linux, PoolRun, ::testing::ValuesIn(pool_rows("Linux", make_disk)),
                         pool_row_name);

} // namespace
} // namespace kolvex::testing
