// The save table on the disk in memory.
#include "core/save.h"
#include "core/testing/faulty.h"
#include "core/testing/memory_disk.h"
#include "core/testing/save_table.h"

#include <gtest/gtest.h>

namespace kolvex::testing {
namespace {

using Node = MemoryDisk::Node;

// Saves reach the memory disk through `faults_`, while `put`, `sweep` and `entries` act on `disk_`
// directly, so set-up and inspection bypass the fault layer. Table paths are relative: `path` puts
// them under `root`, and `entries` takes it off again.
class MemoryTableDisk : public TableDisk {
public:
  MemoryTableDisk() { disk_.put_folder(root); }

  Disk &files() override { return faults_; }
  Faults &faults() override { return faults_; }
  // A new file here goes again whenever it is not finished, as where
  // closing can fail.
  std::string lacks(Need need) override {
    return need == Need::folder_identity ? "the memory disk does not tell folders apart" : "";
  }
  std::string path(std::string_view relative) override {
    // An empty path is the root itself, without a trailing slash.
    return relative.empty() ? root : root + "/" + std::string(relative);
  }
  std::string process_tag() override { return "100"; }
  void put(const Entry &entry) override {
    // Indexed by the entry's kind, so the order must follow `Entry::Kind`; `entries` holds the
    // reverse table, indexed by `Node::Kind`.
    static constexpr Node::Kind kinds[] = {Node::file, Node::folder, Node::link, Node::device};
    // A link's bytes are its target, made absolute here: "a.inc" is stored as "/m/a.inc".
    std::string bytes = entry.kind == Entry::link ? path(entry.bytes) : entry.bytes;
    Node node{kinds[entry.kind], bytes};
    node.unread = entry.unread;
    disk_.put(path(entry.path), node);
    if (entry.live)
      disk_.hold(path(entry.path));
  }
  // Runs here hold no folders: each temporary is locked by itself.
  void hold_alone(const std::string &) override {}
  std::vector<std::string> sweep(const std::string &folder) override {
    std::vector<std::string> taken;
    const std::string in = path(folder) + "/";
    for (const std::string &path : disk_.paths()) {
      if (!path.starts_with(in))
        continue;
      std::string_view name = std::string_view(path).substr(in.size());
      // Only temporaries directly in the folder count; a slash left in the name means a deeper
      // one.
      if (name.find('/') != std::string_view::npos || !is_temporary_name(name))
        continue;
      disk_.remove_if_unheld(path);
      // A held file survives the removal, so only those really gone are reported.
      if (!disk_.find(path))
        taken.push_back(path);
    }
    return taken;
  }
  std::vector<Entry> entries() override {
    static constexpr Entry::Kind kinds[] = {Entry::file, Entry::folder, Entry::link, Entry::device};
    std::vector<Entry> all;
    for (const std::string &path : disk_.paths()) {
      // The root has nothing after its name: for "/m" the `substr(3)` below would throw.
      if (path == root)
        continue;
      const Node &node = *disk_.find(path);
      std::string bytes = node.bytes;
      // Undoes what `put` did to a link's target; one outside the root stays as it is.
      if (node.kind == Node::link && bytes.starts_with(root + "/"))
        bytes.erase(0, root.size() + 1);
      all.push_back({kinds[node.kind], path.substr(root.size() + 1), bytes});
    }
    return all;
  }
  int open_handles() override { return disk_.open_files(); }

private:
  const std::string root = "/m";
  // Must be declared before `faults_`, which is constructed from it.
  MemoryDisk disk_{Style::posix};
  FaultyDisk faults_{disk_};
};

// Each call gives a new disk that holds just the root folder.
std::unique_ptr<TableDisk> make_disk() { return std::make_unique<MemoryTableDisk>(); }

INSTANTIATE_TEST_SUITE_P(Memory, SaveTable, ::testing::ValuesIn(save_rows("Memory", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Memory, SaveFaults, ::testing::ValuesIn(fault_rows("Memory", make_disk)),
                         row_name);
// The same fault rows as for `SaveFaults`, run through another suite.
INSTANTIATE_TEST_SUITE_P(Memory, SavePool, ::testing::ValuesIn(fault_rows("Memory", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Memory, PoolRun, ::testing::ValuesIn(pool_rows("Memory", make_disk)),
                         pool_row_name);

} // namespace
} // namespace kolvex::testing
