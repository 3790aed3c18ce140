/*
 * Runs the folder search over real temporary folders and compares the models it reports, as paths
 * below the searched root, with the expected list, order included.
 */
#include "host/host.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace kolvex {
namespace {

using testing::make_folder;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> models_in(const std::string &root, Disk &fs) {
  Cancel cancel;
  std::vector<std::string> models;
  folder_search(fs, cancel).walk(root, [&](std::string_view model) {
    // Cuts off the root and the one separator after it, so `root` must not end in a separator:
    // with root "C:\p", "C:\p\sub\b.t3d" leaves "sub\b.t3d", then "sub/b.t3d".
    std::string below(model.substr(root.size() + 1));
    for (char &c : below)
      if (c == '\\')
        c = '/';
    models.push_back(below);
  });
  return models;
}

TEST(WindowsFolders, ANestedPackInItsOrder) {
  TempDir dir;
  WindowsDisk fs;
  const std::vector<std::string> pack = testing::write_pack(dir.path());
  EXPECT_TRUE(is_existing_folder(dir.path()));
  EXPECT_FALSE(is_existing_folder(dir / "most.t3d"));
  EXPECT_EQ(models_in(dir.path(), fs), pack);
}

TEST(WindowsFolders, HiddenFilesAndFoldersAreLeftOut) {
  TempDir dir;
  WindowsDisk fs;
  make_folder(dir / "p/ukryty");
  make_folder(dir / "p/widoczny");
  write_file(dir / "p/ukryty/a.t3d", "");
  write_file(dir / "p/widoczny/b.t3d", "");
  write_file(dir / "p/c.t3d", "");
  write_file(dir / "p/d.t3d", "");
  // Within "ukryty" only the folder is marked, not its a.t3d: that model stays out because the
  // reader skips the hidden folder.
  for (const char *hidden : {"p/ukryty", "p/d.t3d"})
    ASSERT_TRUE(SetFileAttributesW(to_wide(dir / hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(models_in(dir / "p", fs), (std::vector<std::string>{"c.t3d", "widoczny/b.t3d"}));
}

TEST(WindowsFolders, AFolderThatCannotBeOpenedNamesItsFullPath) {
  TempDir dir;
  WindowsDisk fs;
  const std::string message = testing::message_of([&] { models_in(dir / "missing", fs); });
  // Only the start is compared, as the system's own error text follows it.
  EXPECT_EQ(message.rfind("Cannot open file \"" + dir / "missing" + "\". ", 0), 0u) << message;
}

} // namespace
} // namespace kolvex
