#include "host/host.h"

#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kolvex {
namespace {

using testing::TempDir;
using testing::write_file;

// Real files: the rule asks the system, never the path's text alone.
TEST(Arguments, EachNamesAnExistingFileThatIsNoFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "a.t3d", "");
  write_file(dir / "d/b.t3d", "");
  write_file(dir / "list.txt", "");
  std::filesystem::create_directory(dir / "d.txt");
  const std::string a = dir / "a.t3d", d = dir / "d", b = dir / "d/b.t3d";
  const struct {
    const char *what;
    std::vector<std::string> arguments;
    std::optional<std::string> refused; // none when each names a file
  } cases[] = {
      {"files", {a, b}, std::nullopt},
      {"a missing file", {a, dir / "none.t3d"}, dir / "none.t3d"},
      {"a folder", {d}, d},
      {"a folder among files", {a, d, b}, d},
      {"a folder ending in a separator",
       {d + testing::host_separator},
       d + testing::host_separator},
      {"the current folder", {"."}, "."},
      {"the folder above",
       {d + testing::host_separator + ".."},
       d + testing::host_separator + ".."},
      {"empty", {""}, ""},
      {"the first of two", {"", d}, ""},
      {"a pattern that matched nothing", {dir / "*.t3d"}, dir / "*.t3d"},
      {"a file through the folder above",
       {d + testing::host_separator + ".." + testing::host_separator + "a.t3d"},
       std::nullopt},
      // One list file is read later, and fails then with its open error.
      {"a missing list file", {dir / "none.txt"}, std::nullopt},
      {"a list file that is a folder", {dir / "d.txt"}, std::nullopt},
      {"a list file", {dir / "list.txt"}, std::nullopt},
      // Among others it is a model like any.
      {"a missing .txt among models", {a, dir / "none.txt"}, dir / "none.txt"},
      {"not exactly .txt", {dir / "none.TXT"}, dir / "none.TXT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string *refused = first_naming_no_file(c.arguments, Rules{native_style, {}});
    if (!c.refused) {
      EXPECT_EQ(refused, nullptr) << *refused;
      continue;
    }
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(*refused, *c.refused);
  }
}

#ifndef _WIN32
TEST(Arguments, LinksAreFollowedByTheSystem) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "a.t3d", "");
  std::filesystem::create_symlink(dir / "a.t3d", dir / "to-file.t3d");
  std::filesystem::create_directory_symlink(dir / "d", dir / "to-folder.t3d");
  std::filesystem::create_symlink(dir / "none", dir / "dangling.t3d");
  // "link/.." is the folder above the link's target, not the link's own folder.
  std::filesystem::create_directory(dir / "d/e");
  write_file(dir / "d/a.t3d", "");
  std::filesystem::create_directory_symlink(dir / "d/e", dir / "e");
  EXPECT_TRUE(is_existing_file(dir / "to-file.t3d"));
  EXPECT_TRUE(is_existing_file("/dev/null"));
  EXPECT_FALSE(is_existing_file(dir / "to-folder.t3d"));
  EXPECT_FALSE(is_existing_file(dir / "dangling.t3d"));
  EXPECT_TRUE(is_existing_file(dir / "e/../a.t3d"));
  std::filesystem::remove(dir / "d/a.t3d");
  EXPECT_FALSE(is_existing_file(dir / "e/../a.t3d")); // though dir/a.t3d is there
}
#endif

} // namespace
} // namespace kolvex
