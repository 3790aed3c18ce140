// The files of Linux, reached through folders the kernel opened.
#pragma once

#include "core/disk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kolvex {

class Closer;

/// Whether `path`, the kernel's name for an open file that has `links`
/// names, names that file for the calls that follow (under PATH_MAX).
///   ("/a/b.inc", 1) => true;  ("/a/b.inc (deleted)", 1), ("/a/b.inc", 0),
///   ("pipe:[7]", 1), ("", 1) => false
bool names_opened_file(std::string_view path, std::uint64_t links);

class LinuxDisk final : public Disk {
public:
  /// `language`: of Kolvex's own reasons for a failure; `pipe_wait_ms`: how
  /// long reading a pipe waits for something to write.
  explicit LinuxDisk(Language language = Language::english, int pipe_wait_ms = 5000);
  LinuxDisk(const LinuxDisk &) = delete;
  LinuxDisk &operator=(const LinuxDisk &) = delete;

  /// How many folders the runs of a disk keep open together under a limit
  /// of `open_files`, shared out among the runs alive: past a run's share,
  /// the one it used least lately is let go, and opened again should a file
  /// go there. Half of what the limit leaves the program, from 32 to 4,096.
  ///   1024 => 480;  128 => 32;  10'000 and more => 4096
  static size_t kept_folders(std::uint64_t open_files);
  /// How many descriptors of replaced files wait to be closed on a thread of
  /// their own under a limit of `open_files` (see Closer): an eighth of what
  /// the limit leaves the program, at most 64.
  ///   1024 => 64;  256 => 24;  64 => 0
  static size_t closer_share(std::uint64_t open_files);
  /// The limit of open files under which a run keeps the most folders.
  static constexpr std::uint64_t open_files_for_most_folders = 2 * 4096 + 64;

  /// `fd` turns readable when the program is interrupted: a pipe or device
  /// that is full then gets one second more to drain, and its write fails.
  void watch_interrupts(int fd) { interrupts_ = fd; }

  using Disk::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
  std::string full_path(std::string_view path) override;
  std::unique_ptr<DiskRun> run() override;
  /// On the local file systems (ext2-4, XFS, btrfs, tmpfs), one writer a
  /// processor, at most KOLVEX_WRITERS when that is set; one elsewhere.
  size_t writers(const std::string &path) override;
  /// The device and the number of the folder, as "dev:ino".
  std::string folder_identity(const std::string &path) override;

private:
  friend class LinuxRun;
  int pipe_wait_ms_;
  int interrupts_ = -1;
  unsigned gid_;
  pid_t pid_; // asked once: every temporary is named after it
  // The runs alive, such as a pool's writers, among which the folders that
  // may be kept open are shared.
  std::atomic<size_t> runs_{0};
  // Closes what the runs alive are done with; there while one lives.
  std::shared_ptr<Closer> closer();
  std::mutex closer_mutex_;
  std::weak_ptr<Closer> closer_;
};

} // namespace kolvex
