// The files of a POSIX system, reached through folders the kernel opened.
#pragma once

#include "core/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kolvex {

/// Whether `path`, the kernel's name for an open file that has `links`
/// names, names that file for the calls that follow (under PATH_MAX).
///   ("/a/b.inc", 1) => true;  ("/a/b.inc (deleted)", 1), ("/a/b.inc", 0),
///   ("pipe:[7]", 1), ("", 1) => false
bool names_opened_file(std::string_view path, std::uint64_t links);

// Not final: the tests put faults between the policy and these verbs.
class PosixFileSystem : public FileSystem {
public:
  /// `language`: of Kolvex's own reasons for a failure; `pipe_wait_ms`: how
  /// long reading a pipe waits for something to write.
  explicit PosixFileSystem(Language language = Language::english, int pipe_wait_ms = 5000);
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem &) = delete;
  PosixFileSystem &operator=(const PosixFileSystem &) = delete;

  /// The folders that a run's files go to, each opened once by its path
  /// and kept until the run ends; when more than `kept` are open, the one
  /// unused longest is closed, and opened again should a file go there.
  class RunFolders {
  public:
    /// The attributes that the system gave the first temporary made here.
    struct Made {
      unsigned mode, owner, group;
    };
    /// `quiet`: its file system never reports a failed write at close (a
    /// local one, whose locks every process of the machine sees).
    /// `hold`: the run's lock on the folder itself. On such a file system a
    /// run holds the folders it makes temporaries in shared, from before it
    /// makes the first until it ends, and removes a leftover there only
    /// while it holds the folder alone; anywhere, only one that is not
    /// locked by itself. So no run removes another's live temporary, and
    /// one made in a held folder needs no lock of its own.
    struct Folder {
      enum Hold { none, shared, alone, unlockable };
      std::string path;
      int fd = -1;
      bool quiet = false;
      Hold hold = none;
      std::optional<Made> made;
      std::uint64_t used = 0;

      /// Holds the folder shared, unless another run holds it alone for a
      /// moment or the folder cannot be locked; never waits.
      bool share();
      /// Holds the folder alone, if no other run holds it; never waits.
      /// The shared hold is lost when this fails.
      bool hold_alone();
    };
    static constexpr size_t kept = 32;

    RunFolders() = default;
    ~RunFolders() { close_all(); }
    RunFolders(const RunFolders &) = delete;
    RunFolders &operator=(const RunFolders &) = delete;

    /// The folder `path` names, opened now unless the run has it already;
    /// null, with errno set, when it cannot be opened.
    Folder *open(std::string_view path);
    void close_all();

  private:
    std::vector<Folder> open_;
    std::uint64_t uses_ = 0;
  };

  /// `fd` turns readable when the program is interrupted: a pipe or device
  /// that is full then gets one second more to drain, and its write fails.
  void watch_interrupts(int fd) { interrupts_ = fd; }

  using FileSystem::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
  std::string full_path(std::string_view path) override;

  using FileSystem::FileId;
  using FileSystem::Status;

protected:
  Status look(const std::string &path, Look &found) override;
  Status create(const std::string &path, const Look *like, Handle &file, FileId &id) override;
  Status open_in_place(const std::string &path, Handle &file) override;
  Status write_all(Handle file, std::string_view bytes) override;
  Status close(Handle file) override;
  bool holds(const std::string &path, std::string_view bytes) override;
  Status carry_over(Handle file, const Look &from) override;
  Status lock(const std::string &path, Handle file, FileId &id, Handle &lock) override;
  void unlock(Handle lock) override;
  Status rename_over(const std::string &from, Handle lock, const std::string &to) override;
  void remove(const std::string &path, const FileId &id) override;
  void discard(const std::string &path, Handle file, const FileId &id) override;
  void remove_leftover(const std::string &path) override;
  void list(const std::string &folder,
            const std::function<void(std::string_view name)> &each) override;
  std::uint64_t process_id() override;
  void run_ends() override;

private:
  // Keeps the temporary `fd` open until its rename, as the lock's handle.
  Status keep_until_rename(const std::string &path, int fd, Handle &lock);

  RunFolders folders_;
  int pipe_wait_ms_;
  int interrupts_ = -1;
  unsigned gid_;
  pid_t pid_; // asked once: every temporary is named after it
  // The temporary made last, its attributes as create() made it, and
  // whether the run held its folder shared when it was made.
  struct Created {
    int fd;
    unsigned mode, owner, group;
    bool shared;
  } created_{-1, 0, 0, 0, false};
  // A locked temporary on a quiet file system: its own descriptor holds the
  // lock, and is closed only by unlock(), after the rename.
  int closes_at_unlock_ = -1;
};

} // namespace kolvex
