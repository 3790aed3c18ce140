/*
 * Keeps a whole disk as a map from path to node, under one mutex, and does the seam's verbs on it.
 * MemoryRun looks a path up and gives out a MemoryFile, which finds its bytes by inode and, when
 * destroyed, settles what stays on the disk. A successor ends in commit(), or in exchange()
 * followed by keep(); otherwise its target is left or put back as it was. The private helpers that
 * touch the nodes expect the caller to hold the mutex, which is not recursive.
 */
#include "core/testing/memory_disk.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace kolvex::testing {

void MemoryDisk::put(const std::string &path, Node node) {
  std::lock_guard lock(mutex_);
  insert(path, std::move(node));
}

// Putting over an existing path makes a new file: the fresh inode cuts it off from locks and open
// handles of the old one. Numbers start at 1, so 0 names no file.
void MemoryDisk::insert(const std::string &path, Node node) {
  node.inode = next_inode_++;
  nodes_[path] = std::move(node);
}

void MemoryDisk::erase(const std::string &path) {
  std::lock_guard lock(mutex_);
  nodes_.erase(path);
}

const MemoryDisk::Node *MemoryDisk::find(const std::string &path) const {
  std::lock_guard lock(mutex_);
  return node_at(path);
}

std::string MemoryDisk::bytes_at(const std::string &path) const {
  std::lock_guard lock(mutex_);
  const Node *node = node_at(path);
  return node ? node->bytes : "(none)";
}

const MemoryDisk::Node *MemoryDisk::node_at(const std::string &path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

int MemoryDisk::open_files() const {
  std::lock_guard lock(mutex_);
  // With one temporary open and held, and one more lock from hold(), this is 1 + 2 - 1 = 2: the
  // other run's lock does not count.
  return open_ + static_cast<int>(locks_.size()) - held_by_others_;
}

int MemoryDisk::peak_open_files() const {
  std::lock_guard lock(mutex_);
  return peak_open_;
}

void MemoryDisk::hold(const std::string &path) {
  std::lock_guard lock(mutex_);
  locks_.insert(node_at(path)->inode);
  ++held_by_others_;
}

std::set<std::string> MemoryDisk::paths() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> all;
  for (const auto &[path, node] : nodes_)
    all.insert(path);
  return all;
}

size_t MemoryDisk::name_at(const std::string &path) const {
  return system_name_at(path, {style_, {}});
}

Status MemoryDisk::makeable(const std::string &path) const {
  if (node_at(path))
    return {Status::exists, "File exists"};
  if (path.size() - name_at(path) > name_max)
    return {Status::too_long, "File name too long"};
  // Where the last name starts. With "/" as separator, "f/a.inc" gives 2, so the folder looked up
  // is "f"; "a.inc" gives 0 and "/a.inc" gives 1, and neither has a folder to check.
  size_t at = name_at(path);
  if (at <= 1)
    return {}; // the root or the current folder
  const Node *folder = node_at(path.substr(0, at - 1));
  if (!folder || folder->kind != Node::folder)
    return {Status::failed, "No such folder"};
  return {};
}

// Searches by inode, not by path, so an open file is still found after a rename or an exchange has
// moved it to another name.
MemoryDisk::Node *MemoryDisk::node_of(std::uint64_t inode) {
  for (auto &[path, node] : nodes_)
    if (node.inode == inode)
      return &node;
  return nullptr; // removed while open
}

void MemoryDisk::remove_if_unheld(const std::string &path) {
  std::lock_guard lock(mutex_);
  const Node *node = node_at(path);
  if (node && node->kind == Node::file && !locks_.count(node->inode))
    nodes_.erase(path);
}

std::string MemoryDisk::read(const std::string &path, const Cancel &cancel) {
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits without the mutex, so other threads can go on using the disk.
  while (reads_wait && std::chrono::steady_clock::now() < given_up) {
    if (cancel.requested())
      throw Cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex_);
  const Node *node = node_at(path);
  if (!node || node->kind != Node::file)
    throw open_error(path, "No such file");
  return node->bytes;
}

// A file open for writing: a new one, removed again unless finished; a
// device, only closed; or a successor, once held kept so until it is
// committed over its target or discarded.
class MemoryFile final : public Successor {
public:
  enum Kind { made, device, successor };

  // `like`: for a successor, the file it replaces.
  MemoryFile(MemoryDisk &disk, Kind kind, std::string path, std::uint64_t inode,
             const Found *like = nullptr)
      : disk_(disk), kind_(kind), path_(std::move(path)), inode_(inode) {
    // Under the lock of the verb that makes it.
    disk_.peak_open_ = std::max(disk_.peak_open_, ++disk_.open_);
    if (like) {
      target_ = like->target;
      like_ = {MemoryDisk::Node::file, "", like->mode, like->owner, like->group};
    }
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  // One lock from start to end, so no other run finds the file unlocked before it is removed or
  // put back.
  ~MemoryFile() override {
    std::lock_guard lock(disk_.mutex_);
    close();
    let_go();
    // Say the target was inode 1 and the temporary 5. After exchange() the target's name holds 5
    // and path_ holds 1. With keep(), 1 is dropped and 5 stays; without it, 1 moves back over 5.
    // Any other inode at path_ is another run's file and is left alone.
    if (exchanged_) {
      // The replaced file, under the temporary's name: removed, or put back.
      auto it = disk_.nodes_.find(path_);
      if (it != disk_.nodes_.end() && it->second.inode == replaced_) {
        MemoryDisk::Node replaced = std::move(it->second);
        disk_.nodes_.erase(it);
        if (!kept_)
          disk_.nodes_[target_] = std::move(replaced);
      }
      return;
    }
    // A new file that was only closed ahead still has finished_ false, so it is removed here too.
    // A device is not removed.
    if ((kind_ == made && !finished_) || (kind_ == successor && !committed_))
      remove();
  }

  Status write(std::string_view bytes) override {
    std::lock_guard lock(disk_.mutex_);
    if (MemoryDisk::Node *node = disk_.node_of(inode_))
      node->bytes += bytes;
    return {};
  }
  Status hold() override {
    std::lock_guard lock(disk_.mutex_);
    auto it = disk_.nodes_.find(path_);
    // Until this call the temporary is not locked, so another run may have removed it or put its
    // own there. The caller hears `changed`, and nothing is locked.
    if (it == disk_.nodes_.end() || it->second.inode != inode_)
      return {Status::changed, "Removed by another run"};
    disk_.locks_.insert(inode_);
    held_ = true;
    locked_ = inode_;
    it->second.mode = like_.mode;
    it->second.owner = like_.owner;
    it->second.group = like_.group;
    return {};
  }
  // Closing does not unlock: a held successor stays held until commit() or destruction. The
  // destructor reads finished_ only for a new file, which it then leaves in place.
  Status finish() override {
    std::lock_guard lock(disk_.mutex_);
    close();
    finished_ = true;
    return {};
  }
  Status close_ahead() override {
    if (kind_ != made || !disk_.closes_ahead)
      return {Status::changed, "Not a new file"};
    std::lock_guard lock(disk_.mutex_);
    close();
    return {};
  }
  Status commit() override {
    std::lock_guard lock(disk_.mutex_);
    auto it = disk_.nodes_.find(path_);
    if (it == disk_.nodes_.end())
      return {Status::changed, "No such file"};
    MemoryDisk::Node moved = std::move(it->second);
    disk_.nodes_.erase(it);
    disk_.nodes_[target_] = std::move(moved);
    committed_ = true;
    let_go();
    return {};
  }
  Status exchange() override {
    std::lock_guard lock(disk_.mutex_);
    auto made = disk_.nodes_.find(path_), replaced = disk_.nodes_.find(target_);
    if (!held_ || made == disk_.nodes_.end() || made->second.inode != inode_ ||
        replaced == disk_.nodes_.end())
      return {Status::changed, "No such file"};
    if (replaced->second.kind == MemoryDisk::Node::folder)
      return {Status::changed, "Is a directory"};
    // Only the nodes change places, not the names. So `made`, still at path_, now holds the old
    // file, and the inode read from it below is the old file's.
    std::swap(made->second, replaced->second);
    exchanged_ = true;
    replaced_ = made->second.inode;
    // The temporary's name stays held, with the replaced file.
    disk_.locks_.insert(replaced_);
    // This drops the lock on the new file and clears held_, so both fields are set again for the
    // replaced one. Without its lock, remove_if_unheld() could delete the old file while it may
    // still have to be put back.
    let_go();
    held_ = true;
    locked_ = replaced_;
    close();
    return {};
  }
  // Makes an exchange final: the destructor undoes one that was not kept.
  void keep() override { kept_ = true; }

private:
  void close() {
    if (open_) {
      open_ = false;
      --disk_.open_;
    }
  }
  void let_go() {
    if (held_) {
      held_ = false;
      // Erasing through an iterator takes out one entry; erasing by value would drop every lock on
      // that inode.
      disk_.locks_.erase(disk_.locks_.find(locked_));
    }
  }
  // Only the file this made: another run may have put its own there.
  void remove() {
    const MemoryDisk::Node *node = disk_.node_at(path_);
    if (node && node->inode == inode_)
      disk_.nodes_.erase(path_);
  }

  MemoryDisk &disk_;
  Kind kind_;
  std::string path_, target_;
  MemoryDisk::Node like_; // the attributes that hold() gives
  std::uint64_t inode_;
  std::uint64_t locked_ = 0, replaced_ = 0; // the inode held; the one exchanged for this
  bool open_ = true, held_ = false, finished_ = false, committed_ = false, exchanged_ = false,
       kept_ = false;
};

class MemoryRun final : public DiskRun {
public:
  explicit MemoryRun(MemoryDisk &disk) : DiskRun(disk, 100), disk_(disk) {}

  // A link's text is taken as a whole path on this disk, not as relative to the link's folder. Up
  // to link_limit links are followed and one more fails, which also ends a loop. A link to nothing
  // answers ok with Found::missing and the link's target, so that a new file can be made there.
  Status look(const std::string &path, Found &found, bool) override {
    std::lock_guard lock(disk_.mutex_);
    found.target = path;
    const MemoryDisk::Node *node = disk_.node_at(path);
    for (int hops = 0; node && node->kind == MemoryDisk::Node::link; ++hops) {
      if (hops == link_limit)
        return {Status::failed, "Too many levels of symbolic links"};
      found.target = node->bytes;
      node = disk_.node_at(found.target);
    }
    found.name_at = disk_.name_at(found.target);
    if (!node) {
      found.kind = Found::missing;
      return {};
    }
    found.kind = node->kind == MemoryDisk::Node::file     ? Found::regular
                 : node->kind == MemoryDisk::Node::folder ? Found::folder
                                                          : Found::other;
    found.size = node->bytes.size();
    found.mode = node->mode;
    found.owner = node->owner;
    found.group = node->group;
    return {};
  }

  bool holds(Found &found, std::string_view bytes) override {
    std::lock_guard lock(disk_.mutex_);
    const MemoryDisk::Node *node = disk_.node_at(found.target);
    return node && node->kind == MemoryDisk::Node::file && node->bytes == bytes;
  }

  Status create_new(const std::string &path, std::unique_ptr<Output> &file) override {
    // The check and the insertion share one lock, so of two writers after the same new path the
    // second gets `exists`.
    std::lock_guard lock(disk_.mutex_);
    Status status = disk_.makeable(path);
    if (status.code != Status::ok)
      return status;
    disk_.insert(path, {}); // 0644, as under the umask 022
    file = std::make_unique<MemoryFile>(disk_, MemoryFile::made, path, disk_.node_at(path)->inode);
    return {};
  }

  Status open_in_place(const Found &found, std::unique_ptr<Output> &file) override {
    std::lock_guard lock(disk_.mutex_);
    auto it = disk_.nodes_.find(found.target);
    if (it == disk_.nodes_.end())
      return {Status::failed, "No such file"};
    MemoryDisk::Node &node = it->second;
    if (node.kind == MemoryDisk::Node::folder)
      return {Status::failed, "Is a directory"};
    if (node.kind != MemoryDisk::Node::device)
      return {Status::changed, "Not a device"};
    if (node.unread)
      return {Status::failed, "No such device or address"};
    node.bytes.clear(); // what this run sends
    file = std::make_unique<MemoryFile>(disk_, MemoryFile::device, found.target, node.inode);
    return {};
  }

  Status successor(const Found &found, std::string_view name,
                   std::unique_ptr<Successor> &file) override {
    std::lock_guard lock(disk_.mutex_);
    // Made beside the file that a link leads to, not beside the link: for "real/a.inc" name_at is
    // 5, and the temporary is "real/" plus `name`.
    const std::string path = found.target.substr(0, found.name_at) + std::string(name);
    Status status = disk_.makeable(path);
    if (status.code != Status::ok)
      return status;
    disk_.insert(path, {MemoryDisk::Node::file, "", 0600}); // this user's alone, until held
    file = std::make_unique<MemoryFile>(disk_, MemoryFile::successor, path,
                                        disk_.node_at(path)->inode, &found);
    return {};
  }

  void list(const Found &found, const std::function<void(std::string_view name)> &each) override {
    const std::string folder = found.target.substr(0, found.name_at);
    std::vector<std::string> names; // `each` may remove files
    {
      std::lock_guard lock(disk_.mutex_);
      // Direct entries only: for the folder "real/", of size 5, "real/a.inc" has its name at 5 and
      // is listed, while "real/x/a.inc" has it at 7 and is not.
      for (const auto &[path, node] : disk_.nodes_)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            disk_.name_at(path) == folder.size())
          names.push_back(path.substr(folder.size()));
    }
    // The lock is released by now, as a remove_leftover() called from `each` takes it again.
    for (const std::string &name : names)
      each(name);
  }

  // A name that is locked, missing or not a regular file is left as it is, without a word to the
  // caller.
  void remove_leftover(const Found &found, std::string_view name) override {
    disk_.remove_if_unheld(found.target.substr(0, found.name_at) + std::string(name));
  }

private:
  MemoryDisk &disk_;
};

std::unique_ptr<DiskRun> MemoryDisk::run() { return std::make_unique<MemoryRun>(*this); }

} // namespace kolvex::testing
