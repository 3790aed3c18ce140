// A disk in memory with the host's verbs, for the failures that a real disk
// cannot give on demand: any verb can fail at its Nth call.
#pragma once

#include "core/file_system.h"
#include "core/path.h"

#include <map>
#include <set>
#include <string>

namespace kolvex::testing {

class MemoryDisk final : public FileSystem {
public:
  enum class Verb {
    look,
    create,
    open_in_place,
    write_all,
    close,
    holds,
    carry_over,
    rename_over,
    remove,
    list,
  };
  static constexpr Verb all_verbs[] = {
      Verb::look,  Verb::create,     Verb::open_in_place, Verb::write_all, Verb::close,
      Verb::holds, Verb::carry_over, Verb::rename_over,   Verb::remove,    Verb::list,
  };
  static const char *name_of(Verb verb);

  struct Node {
    enum Kind { file, folder, link, device } kind = file;
    std::string bytes; // a file's bytes, what a device was sent, a link's target
    unsigned mode = 0644, owner = 1000, group = 1000;
  };

  /// Folders are separated as `style` separates them; "\" and ":" as well as
  /// "/" under windows.
  explicit MemoryDisk(Style style) : style_(style) {}

  /// The Nth call (from 1) of `verb` fails: as a file that exists, or else
  /// with the text "Disk failure".
  void fail(Verb verb, int nth, bool exists = false);
  int calls(Verb verb) const { return calls_[static_cast<int>(verb)]; }

  void put(const std::string &path, Node node) { nodes_[path] = std::move(node); }
  void put_file(const std::string &path, std::string bytes) { put(path, {Node::file, bytes}); }
  void put_folder(const std::string &path) { put(path, {Node::folder, ""}); }
  /// Whether `path` is there, and what it holds.
  const Node *find(const std::string &path) const;
  /// Every path on the disk, in order.
  std::set<std::string> paths() const;
  int open_files() const { return static_cast<int>(open_.size()); }
  /// Processes that still run, besides this one (number 100).
  std::set<std::uint64_t> running = {100};

  std::string read(const std::string &path) override;
  std::string full_path(std::string_view path) override { return std::string(path); }

protected:
  Status look(const std::string &path, Look &found) override;
  Status create(const std::string &path, const Look *like, Handle &file) override;
  Status open_in_place(const std::string &path, Handle &file) override;
  Status write_all(Handle file, std::string_view bytes) override;
  Status close(Handle file) override;
  bool holds(const std::string &path, std::string_view bytes) override;
  Status carry_over(Handle file, const Look &from) override;
  Status rename_over(const std::string &from, const std::string &to) override;
  void remove(const std::string &path) override;
  void list(const std::string &folder,
            const std::function<void(std::string_view name)> &each) override;
  std::uint64_t process_id() override { return 100; }
  bool process_gone(std::uint64_t pid) override { return running.count(pid) == 0; }

private:
  // Counts the call; true when it is one that fails.
  bool failing(Verb verb, Status &status);
  size_t name_at(const std::string &path) const;
  bool folder_exists(const std::string &path) const;

  Style style_;
  std::map<std::string, Node> nodes_;
  std::map<Handle, std::string> open_; // open files by handle: their paths
  Handle next_handle_ = 3;
  int calls_[10] = {};
  struct Fault {
    Verb verb;
    int nth;
    bool exists;
  };
  std::vector<Fault> faults_;
};

} // namespace kolvex::testing
