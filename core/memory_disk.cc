/*
 * Plays a file system on a map from path to Node, so that a chosen call can be made to fail. Each
 * verb first asks failing(), which counts the call and looks for a planned fault; a faulted verb
 * leaves the nodes alone, though close() still drops its handle. create() and open_in_place() hand
 * out handles that stand for a path, and write_all() and carry_over() find the node again through
 * that path. Paths are compared as exact keys; only look() follows links.
 */
#include "core/memory_disk.h"

namespace kolvex::testing {

const char *MemoryDisk::name_of(Verb verb) {
  // Indexed by the enum's value, so the order must be that of Verb's declaration.
  static const char *const names[] = {"look",  "create",     "open_in_place", "write_all", "close",
                                      "holds", "carry_over", "rename_over",   "remove",    "list"};
  return names[static_cast<int>(verb)];
}

void MemoryDisk::fail(Verb verb, int nth, bool exists) { faults_.push_back({verb, nth, exists}); }

bool MemoryDisk::failing(Verb verb, Status &status) {
  // Counted before the comparison, so the first call is number 1. The count is never reset: a
  // fault planned for a number already passed does not fire.
  int call = ++calls_[static_cast<int>(verb)];
  for (const Fault &fault : faults_) {
    if (fault.verb == verb && fault.nth == call) {
      status = fault.exists ? Status{Status::exists, "File exists"}
                            : Status{Status::failed, "Disk failure"};
      return true;
    }
  }
  return false;
}

const MemoryDisk::Node *MemoryDisk::find(const std::string &path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::set<std::string> MemoryDisk::paths() const {
  std::set<std::string> all;
  for (const auto &[path, node] : nodes_)
    all.insert(path);
  return all;
}

size_t MemoryDisk::name_at(const std::string &path) const {
  size_t end = path.find_last_of(style_ == Style::windows ? "\\/:" : "/");
  return end == std::string::npos ? 0 : end + 1;
}

bool MemoryDisk::folder_exists(const std::string &path) const {
  size_t at = name_at(path);
  if (at <= 1)
    return true; // the root or the current folder
  // The delimiter is left off the key: for "/m/a" the name is at 3 and the folder looked up is
  // "/m".
  const Node *folder = find(path.substr(0, at - 1));
  return folder && folder->kind == Node::folder;
}

std::string MemoryDisk::read(const std::string &path) {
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
  // The limit ends a loop of links; the node is then still a link and is reported as other. A link
  // to a missing path leaves that path in target, with the kind missing.
  for (int hops = 0; node && node->kind == Node::link && hops < 40; ++hops) {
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

MemoryDisk::Status MemoryDisk::create(const std::string &path, const Look *like, Handle &file) {
  Status status;
  if (failing(Verb::create, status))
    return status;
  if (find(path))
    return {Status::exists, "File exists"};
  if (!folder_exists(path))
    return {Status::failed, "No such folder"};
  Node node;
  // A file made like one of mode 0666 gets 0666 & 0755 = 0644.
  node.mode = like ? like->mode & 0755 : 0644; // as under the umask 022
  nodes_[path] = node;
  file = next_handle_++;
  open_[file] = path;
  return {};
}

MemoryDisk::Status MemoryDisk::open_in_place(const std::string &path, Handle &file) {
  Status status;
  if (failing(Verb::open_in_place, status))
    return status;
  const Node *node = find(path);
  if (!node)
    return {Status::failed, "No such file"};
  if (node->kind == Node::folder)
    return {Status::failed, "Is a directory"};
  nodes_[path].bytes.clear();
  file = next_handle_++;
  open_[file] = path;
  return {};
}

MemoryDisk::Status MemoryDisk::write_all(Handle file, std::string_view bytes) {
  Status status;
  if (failing(Verb::write_all, status))
    return status;
  // A file removed while open has no node: the bytes are dropped and the write still succeeds.
  auto it = nodes_.find(open_.at(file));
  if (it != nodes_.end())
    it->second.bytes += bytes;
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
  // The handle keeps the path it was opened with, so this must run before rename_over() moves the
  // node away; at() throws std::out_of_range once the path is gone.
  Node &node = nodes_.at(open_.at(file));
  node.mode = from.mode;
  node.owner = from.owner;
  node.group = from.group;
  return {};
}

MemoryDisk::Status MemoryDisk::rename_over(const std::string &from, const std::string &to) {
  Status status;
  if (failing(Verb::rename_over, status))
    return status;
  auto it = nodes_.find(from);
  if (it == nodes_.end())
    return {Status::failed, "No such file"};
  // Taken out before it is put back, so a rename onto the same path keeps the node.
  Node moved = std::move(it->second);
  nodes_.erase(it);
  nodes_[to] = std::move(moved);
  return {};
}

void MemoryDisk::remove(const std::string &path) {
  Status status;
  if (!failing(Verb::remove, status))
    nodes_.erase(path);
}

void MemoryDisk::list(const std::string &folder,
                      const std::function<void(std::string_view name)> &each) {
  Status status;
  if (failing(Verb::list, status))
    return;
  std::vector<std::string> names; // `each` may remove files
  // `folder` must end with its delimiter or be empty: "/m/" gives "a" for "/m/a", whose name is at
  // 3, and passes over "/m/b/c", whose name is at 5.
  for (const auto &[path, node] : nodes_)
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        name_at(path) == folder.size())
      names.push_back(path.substr(folder.size()));
  for (const std::string &name : names)
    each(name);
}

} // namespace kolvex::testing
