// A disk in memory with the seam's verbs, for the failures that a real disk
// cannot give on demand (through FaultyDisk): links, devices, names too long
// and other runs' temporaries, made and looked at directly. Its verbs and
// its changes take one lock, so that several writers may use it at once.
#pragma once

#include "core/disk.h"
#include "core/path.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kolvex::testing {

class MemoryDisk final : public Disk {
public:
  struct Node {
    enum Kind { file, folder, link, device } kind = file;
    std::string bytes; // a file's bytes, what a device was sent, a link's target
    unsigned mode = 0644, owner = 1000, group = 1000;
    std::uint64_t inode = 0; // given by put() and by the verbs that make files
    bool unread = false;     // a device that nothing reads: it cannot be opened
  };

  /// Folders are separated as the system of `style` separates them; the
  /// reasons for a failure are in `language`.
  explicit MemoryDisk(Style style, Language language = Language::english)
      : Disk(language), style_(style) {}

  /// Puts a node at `path`, as a new file (a new inode).
  void put(const std::string &path, Node node);
  void put_file(const std::string &path, std::string bytes) { put(path, {Node::file, bytes}); }
  void put_folder(const std::string &path) { put(path, {Node::folder, ""}); }
  void erase(const std::string &path);
  /// Whether `path` is there, and what it holds, while nothing writes.
  const Node *find(const std::string &path) const;
  /// What `path` holds, or "(none)".
  std::string bytes_at(const std::string &path) const;
  /// Every path on the disk, in order.
  std::set<std::string> paths() const;
  /// Open files and held locks: none once a write has ended.
  int open_files() const;
  /// The most files that were open at once.
  int peak_open_files() const;
  /// Whether a new file may be closed ahead of the saves before it.
  std::atomic<bool> closes_ahead{true};
  /// Holds the file at `path` locked, as a run that still writes it does.
  void hold(const std::string &path);

  /// Removes `path` as another run removes a leftover: only when no run
  /// holds it.
  void remove_if_unheld(const std::string &path);

  /// Names longer than this are too long.
  size_t name_max = 255;

  using Disk::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
  /// While true, a read waits as on a pipe whose writer stays, until it is
  /// cancelled or this is let go, or for 10 seconds at most (so that a test
  /// fails rather than hang); set from any thread.
  std::atomic<bool> reads_wait{false};
  std::string full_path(std::string_view path) override { return std::string(path); }
  std::unique_ptr<DiskRun> run() override;
  /// How many writers gain here.
  size_t writers(const std::string &) override { return gaining_writers; }
  std::atomic<size_t> gaining_writers{1};

private:
  friend class MemoryRun;
  friend class MemoryFile;
  size_t name_at(const std::string &path) const;
  // Whether a new file may be made at `path`: `ok`, or why not.
  Status makeable(const std::string &path) const;
  Node *node_of(std::uint64_t inode);
  void insert(const std::string &path, Node node);
  const Node *node_at(const std::string &path) const;

  mutable std::mutex mutex_; // of all below
  Style style_;
  std::map<std::string, Node> nodes_;
  std::multiset<std::uint64_t> locks_; // the inodes of held temporaries
  int open_ = 0;                       // open files
  int peak_open_ = 0;
  int held_by_others_ = 0; // of the locks, those of hold()
  std::uint64_t next_inode_ = 1;
};

} // namespace kolvex::testing
