// A disk in memory with the host's verbs, for the failures that a real disk
// cannot give on demand: any verb can give any answer at its Nth call, and
// another run can act between two calls.
#pragma once

#include "core/file_system.h"
#include "core/path.h"
#include "core/testing/faulty.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kolvex::testing {

class MemoryDisk final : public FileSystem {
public:
  using Verb = testing::Verb;
  static constexpr const Verb (&all_verbs)[std::size(testing::all_verbs)] = testing::all_verbs;
  static const char *name_of(Verb verb) { return testing::name_of(verb); }

  using Answer = testing::Answer;
  static constexpr const Answer (&answers)[std::size(testing::answers)] = testing::answers;
  static const char *name_of(Answer answer) { return testing::name_of(answer); }

  struct Node {
    enum Kind { file, folder, link, device } kind = file;
    std::string bytes; // a file's bytes, what a device was sent, a link's target
    unsigned mode = 0644, owner = 1000, group = 1000;
    std::uint64_t inode = 0; // given by put() and create()
  };

  /// Folders are separated as the system of `style` separates them; the
  /// reasons for a failure are in `language`.
  explicit MemoryDisk(Style style, Language language = Language::english)
      : FileSystem(language), style_(style) {}

  /// The Nth call (from 1) of `verb` answers `answer` instead of working.
  void fail(Verb verb, int nth, Answer answer = Answer::failed) { faults_.fail(verb, nth, answer); }
  /// Runs `action` just before the Nth call of `verb` does its work, as
  /// another run would.
  void before(Verb verb, int nth, std::function<void()> action) {
    faults_.before(verb, nth, std::move(action));
  }
  int calls(Verb verb) const { return faults_.calls(verb); }
  Faults &faults() { return faults_; }

  /// Puts a node at `path`, as a new file (a new inode).
  void put(const std::string &path, Node node);
  void put_file(const std::string &path, std::string bytes) { put(path, {Node::file, bytes}); }
  void put_folder(const std::string &path) { put(path, {Node::folder, ""}); }
  void erase(const std::string &path) { nodes_.erase(path); }
  /// Whether `path` is there, and what it holds.
  const Node *find(const std::string &path) const;
  /// Every path on the disk, in order.
  std::set<std::string> paths() const;
  /// Open files and held locks: none once a write has ended.
  int open_files() const;
  /// Holds the file at `path` locked, as a run that still writes it does.
  void hold(const std::string &path) { locks_[-next_handle_++] = find(path)->inode; }

  /// Removes `path` as another run removes a leftover: only when no run
  /// holds it.
  void remove_if_unheld(const std::string &path);

  /// Names longer than this are too long.
  size_t name_max = 255;

  using FileSystem::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
  /// While true, a read waits as on a pipe whose writer stays, until it is
  /// cancelled or this is let go, or for 10 seconds at most (so that a test
  /// fails rather than hang); set from any thread.
  std::atomic<bool> reads_wait{false};
  std::string full_path(std::string_view path) override { return std::string(path); }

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
  std::uint64_t process_id() override { return 100; }

private:
  // Counts the call and runs what should happen before it; true when it is
  // one that fails, with its answer in `status`.
  bool failing(Verb verb, Status &status);
  size_t name_at(const std::string &path) const;
  bool folder_exists(const std::string &path) const;
  bool locked(std::uint64_t inode) const;
  Node *open_node(Handle file);

  Style style_;
  std::map<std::string, Node> nodes_;
  std::map<Handle, std::uint64_t> open_;  // open files by handle: their inodes
  std::map<Handle, std::uint64_t> locks_; // held locks by handle: their inodes
  Handle next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  Faults faults_;
};

} // namespace kolvex::testing
