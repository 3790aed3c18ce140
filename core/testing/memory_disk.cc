#include "core/testing/memory_disk.h"

#include <chrono>
#include <thread>

namespace kolvex::testing {

bool MemoryDisk::failing(Verb verb, Status &status) {
  std::optional<Answer> answer = faults_.call(verb);
  if (!answer)
    return false;
  static constexpr Status::Code codes[] = {Status::exists, Status::too_long, Status::changed,
                                           Status::failed};
  status = {codes[static_cast<int>(*answer)], text_of(*answer)};
  return true;
}

void MemoryDisk::put(const std::string &path, Node node) {
  node.inode = next_inode_++;
  nodes_[path] = std::move(node);
}

const MemoryDisk::Node *MemoryDisk::find(const std::string &path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

int MemoryDisk::open_files() const {
  int held = 0; // by this run: those of hold() have handles below 0
  for (const auto &[handle, inode] : locks_)
    held += handle > 0;
  return static_cast<int>(open_.size()) + held;
}

std::set<std::string> MemoryDisk::paths() const {
  std::set<std::string> all;
  for (const auto &[path, node] : nodes_)
    all.insert(path);
  return all;
}

size_t MemoryDisk::name_at(const std::string &path) const {
  return system_name_at(path, {style_, {}});
}

bool MemoryDisk::folder_exists(const std::string &path) const {
  size_t at = name_at(path);
  if (at <= 1)
    return true; // the root or the current folder
  const Node *folder = find(path.substr(0, at - 1));
  return folder && folder->kind == Node::folder;
}

bool MemoryDisk::locked(std::uint64_t inode) const {
  for (const auto &[handle, locked_inode] : locks_)
    if (locked_inode == inode)
      return true;
  return false;
}

MemoryDisk::Node *MemoryDisk::open_node(Handle file) {
  std::uint64_t inode = open_.at(file);
  for (auto &[path, node] : nodes_)
    if (node.inode == inode)
      return &node;
  return nullptr; // removed while open
}

std::string MemoryDisk::read(const std::string &path, const Cancel &cancel) {
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reads_wait && std::chrono::steady_clock::now() < given_up) {
    if (cancel.requested())
      throw Cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Node *node = find(path);
  if (!node || node->kind != Node::file)
    throw open_error(path, "No such file");
  return node->bytes;
}

MemoryDisk::Status MemoryDisk::look(const std::string &path, Look &found) {
  Status status;
  if (failing(Verb::look, status))
    return status;
  found.target = path;
  const Node *node = find(path);
  for (int hops = 0; node && node->kind == Node::link; ++hops) {
    if (hops == link_limit)
      return {Status::failed, "Too many levels of symbolic links"};
    found.target = node->bytes;
    node = find(found.target);
  }
  found.name_at = name_at(found.target);
  if (!node) {
    found.kind = Look::missing;
    return {};
  }
  found.kind = node->kind == Node::file     ? Look::regular
               : node->kind == Node::folder ? Look::folder
                                            : Look::other;
  found.size = node->bytes.size();
  found.mode = node->mode;
  found.owner = node->owner;
  found.group = node->group;
  return {};
}

MemoryDisk::Status MemoryDisk::create(const std::string &path, const Look *like, Handle &file,
                                      FileId &id) {
  Status status;
  if (failing(Verb::create, status))
    return status;
  if (find(path))
    return {Status::exists, "File exists"};
  if (path.size() - name_at(path) > name_max)
    return {Status::too_long, "File name too long"};
  if (!folder_exists(path))
    return {Status::failed, "No such folder"};
  Node node;
  node.mode = like ? 0600 : 0644; // as under the umask 022
  put(path, node);
  file = next_handle_++;
  open_[file] = nodes_[path].inode;
  // As the hosts do: a temporary's identity comes with its lock, and
  // discard() asks it through the handle should the lock fail.
  id = like ? FileId{} : FileId{0, nodes_[path].inode};
  return {};
}

MemoryDisk::Status MemoryDisk::open_in_place(const std::string &path, Handle &file) {
  Status status;
  if (failing(Verb::open_in_place, status))
    return status;
  Node *node = nodes_.count(path) ? &nodes_[path] : nullptr;
  if (!node)
    return {Status::failed, "No such file"};
  if (node->kind == Node::folder)
    return {Status::failed, "Is a directory"};
  if (node->kind != Node::device)
    return {Status::changed, "Not a device"};
  node->bytes.clear(); // what this run sends
  file = next_handle_++;
  open_[file] = node->inode;
  return {};
}

MemoryDisk::Status MemoryDisk::write_all(Handle file, std::string_view bytes) {
  Status status;
  if (failing(Verb::write_all, status))
    return status;
  if (Node *node = open_node(file))
    node->bytes += bytes;
  return {};
}

MemoryDisk::Status MemoryDisk::close(Handle file) {
  Status status;
  bool failed = failing(Verb::close, status);
  open_.erase(file); // closed all the same, as a failing close() does
  return failed ? status : Status{};
}

bool MemoryDisk::holds(const std::string &path, std::string_view bytes) {
  Status status;
  if (failing(Verb::holds, status))
    return false;
  const Node *node = find(path);
  return node && node->kind == Node::file && node->bytes == bytes;
}

MemoryDisk::Status MemoryDisk::carry_over(Handle file, const Look &from) {
  Status status;
  if (failing(Verb::carry_over, status))
    return status;
  if (Node *node = open_node(file)) {
    node->mode = from.mode;
    node->owner = from.owner;
    node->group = from.group;
  }
  return {};
}

MemoryDisk::Status MemoryDisk::lock(const std::string &path, Handle file, FileId &id,
                                    Handle &lock) {
  Status status;
  if (failing(Verb::lock, status))
    return status;
  const std::uint64_t made = open_.at(file);
  id = {0, made};
  const Node *node = find(path);
  if (!node || node->inode != made || locked(node->inode))
    return {Status::changed, "Removed by another run"};
  lock = next_handle_++;
  locks_[lock] = node->inode;
  return {};
}

void MemoryDisk::unlock(Handle lock) {
  Status status;
  failing(Verb::unlock, status); // counted; a lock always goes with its handle
  locks_.erase(lock);
}

MemoryDisk::Status MemoryDisk::rename_over(const std::string &from, Handle, const std::string &to) {
  Status status;
  if (failing(Verb::rename_over, status))
    return status;
  auto it = nodes_.find(from);
  if (it == nodes_.end())
    return {Status::changed, "No such file"};
  Node moved = std::move(it->second);
  nodes_.erase(it);
  nodes_[to] = std::move(moved);
  return {};
}

void MemoryDisk::remove(const std::string &path, const FileId &id) {
  Status status;
  if (failing(Verb::remove, status))
    return;
  const Node *node = find(path);
  if (node && node->inode == id.inode)
    nodes_.erase(path);
}

void MemoryDisk::discard(const std::string &path, Handle file, const FileId &id) {
  // An id not asked yet is asked through the handle, as the hosts do.
  FileId made = id;
  if (made == FileId{})
    made.inode = locks_.count(file) ? locks_.at(file) : open_.count(file) ? open_.at(file) : 0;
  // A lock's handle, after a failed rename, is let go as unlock() does.
  if (locks_.count(file))
    unlock(file);
  else
    close(file);
  remove(path, made);
}

void MemoryDisk::remove_leftover(const std::string &path) {
  Status status;
  if (!failing(Verb::remove_leftover, status))
    remove_if_unheld(path);
}

void MemoryDisk::remove_if_unheld(const std::string &path) {
  const Node *node = find(path);
  if (node && node->kind == Node::file && !locked(node->inode))
    nodes_.erase(path);
}

void MemoryDisk::list(const std::string &folder,
                      const std::function<void(std::string_view name)> &each) {
  Status status;
  if (failing(Verb::list, status))
    return;
  std::vector<std::string> names; // `each` may remove files
  for (const auto &[path, node] : nodes_)
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        name_at(path) == folder.size())
      names.push_back(path.substr(folder.size()));
  for (const std::string &name : names)
    each(name);
}

} // namespace kolvex::testing
