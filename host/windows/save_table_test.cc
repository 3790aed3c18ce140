// The save table on the Windows disk, under Windows or Wine: real files in a
// temporary folder, the faults put between the save policy and the host's
// verbs.
#include "host/windows/file_system.h"

#include "core/save.h"
#include "core/testing/faulty.h"
#include "core/testing/save_table.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kolvex::testing {
namespace {

// Wine's ntdll.dll exports wine_get_version and the one of Windows does not. The library is loaded
// in every process, so its handle is only looked up and needs no release.
bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs the shared save table on a real temporary folder. The code under test gets faults_, which
// wraps disk_, while put, sweep and entries work on the folder by path and so are not touched by
// the faults set for a row.
class WindowsTableDisk : public TableDisk {
public:
  // The handles are closed here, before the members are destroyed: a file opened without sharing
  // cannot be deleted while its handle is open.
  ~WindowsTableDisk() override {
    for (HANDLE handle : kept_)
      CloseHandle(handle);
  }

  Disk &files() override { return faults_; }
  Faults &faults() override { return faults_; }
  // Gives the reason why a case cannot run on this disk, or "" when it can. A need that is not in
  // the switch counts as met.
  std::string lacks(Need need) override {
    switch (need) {
    case Need::links:
      return "a link under Wine is made by a Unix program (make_link in file_system_test.cc), "
             "and one to nothing creates no file on Windows: the links' cases are "
             "WindowsFileSystemTest.ALinkKeepsPointingAtItsFileWhichGetsTheBytes";
    case Need::devices:
      return "no device or pipe stands in a Windows folder; the names reserved for devices "
             "are refused (WindowsFileSystemTest.NamesOfDevicesAreNeverWritten)";
    case Need::failing_close:
      return "closing a handle on Windows never reports a failed write: the host asks no id "
             "of a new file";
    case Need::folder_identity:
      return "the Windows disk does not tell which folder a path goes to: one name in two "
             "folders is made by one writer at a time";
    case Need::places_ahead:
      return "Windows has no step that exchanges two files: each replaced file is renamed in "
             "its turn, and the window of entries ahead stays small";
    case Need::too_long_told:
      // On Windows itself the case leaves the switch and is answered with "", so it runs there.
      if (running_under_wine())
        return "Wine answers a temporary's name longer than 255 characters \"File not "
               "found\", so the host cannot tell that the short form would do";
      break;
    }
    return "";
  }
  // An empty path means the temporary folder itself, which is how entries() starts its walk.
  std::string path(std::string_view relative) override {
    return relative.empty() ? dir_.path() : dir_ / relative;
  }
  std::string process_tag() override { return std::to_string(GetCurrentProcessId()); }
  void put(const Entry &entry) override {
    const std::string at = path(entry.path);
    switch (entry.kind) {
    case Entry::file:
      write_file(at, entry.bytes);
      if (entry.live) {
        // A run that still writes it has it open, shared with nobody.
        HANDLE live = CreateFileW(to_wide(at).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(live, INVALID_HANDLE_VALUE) << at;
        // The handle has to outlive this call, since it is what makes the file live. It stays open
        // until entries() or the destructor closes it.
        kept_.push_back(live);
      }
      break;
    case Entry::folder:
      EXPECT_TRUE(CreateDirectoryW(to_wide(at).c_str(), nullptr)) << at;
      break;
    case Entry::link:
    case Entry::device:
      // lacks() reports links and devices as missing here, so a row that still asks for one is a
      // failure and not silently left out.
      ADD_FAILURE() << "no " << (entry.kind == Entry::link ? "link" : "device") << " here: " << at;
      break;
    }
  }
  // Runs here hold no folders: a live temporary is open without sharing.
  void hold_alone(const std::string &) override {}
  std::vector<std::string> sweep(const std::string &folder) override {
    // As another run removes leftovers: deleting a live one fails.
    std::vector<std::string> taken;
    // names_in returns a finished list, so deleting inside the loop does not disturb a search that
    // is still running.
    for (const std::string &name : names_in(path(folder))) {
      const std::string at = path(folder) + "\\" + name;
      if (is_temporary_name(name) && DeleteFileW(to_wide(at).c_str()))
        taken.push_back(at);
    }
    return taken;
  }
  std::vector<Entry> entries() override {
    // A live temporary, shared with nobody, cannot be read while it is held.
    for (HANDLE handle : kept_)
      CloseHandle(handle);
    // Without this the destructor would close the same handles a second time. After entries() no
    // temporary is live any more, so a later sweep could delete them.
    kept_.clear();
    std::vector<Entry> all;
    add_entries("", all);
    return all;
  }
  Rules rules() override { return {Style::windows, {}}; }
  // Counts the handles of the whole process, those in kept_ among them, so only the difference
  // between two counts tells of a leak.
  int open_handles() override {
    DWORD count = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
    return static_cast<int>(count);
  }

private:
  // The names in the folder `at`, "." and ".." left out.
  static std::vector<std::string> names_in(const std::string &at) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(to_wide(at + "\\*").c_str(), &found);
    // A folder that cannot be listed gives the same answer as one without entries.
    if (search == INVALID_HANDLE_VALUE)
      return names;
    do {
      std::string name = from_wide(found.cFileName);
      if (name != "." && name != "..")
        names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
  void add_entries(const std::string &folder, std::vector<Entry> &all) {
    for (const std::string &name : names_in(path(folder))) {
      // Entry paths are relative and use "/": for folder "a" and name "b.inc" this is "a/b.inc".
      // At the top the name stands alone, with no "/" before it.
      const std::string relative = folder.empty() ? name : folder + "/" + name;
      DWORD attributes = GetFileAttributesW(to_wide(path(relative)).c_str());
      // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so it is ruled out first;
      // otherwise a failed query would be walked as a folder.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A folder is listed before what it holds.
        all.push_back({Entry::folder, relative, ""});
        add_entries(relative, all);
      } else {
        all.push_back({Entry::file, relative, read_file(path(relative))});
      }
    }
  }

  TempDir dir_;
  WindowsDisk disk_;
  // Must stay below disk_: members are initialised in the order of declaration, and this one is
  // built from disk_.
  FaultyDisk faults_{disk_};
  std::vector<HANDLE> kept_; // live temporaries of other runs
};

// Each call makes a new disk with its own folder, so one row does not see another's files.
std::unique_ptr<TableDisk> make_disk() { return std::make_unique<WindowsTableDisk>(); }

INSTANTIATE_TEST_SUITE_P(Windows, SaveTable, ::testing::ValuesIn(save_rows("Windows", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Windows, SaveFaults, ::testing::ValuesIn(fault_rows("Windows", make_disk)),
                         row_name);
// The pool is put through the same fault rows as the single saves above.
INSTANTIATE_TEST_SUITE_P(Windows, SavePool, ::testing::ValuesIn(fault_rows("Windows", make_disk)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Windows, PoolRun, ::testing::ValuesIn(pool_rows("Windows", make_disk)),
                         pool_row_name);

} // namespace
} // namespace kolvex::testing
