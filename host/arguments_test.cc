#include "host/host.h"

#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#ifdef _WIN32
#include "host/windows/wide.h"

#include <windows.h>
#else
#include <climits>
#include <sys/stat.h>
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

#ifdef _WIN32
// The system answers for a device as if it were a file; it names none.
TEST(Arguments, ADeviceNamesNoFileWhateverItsFolderOrExtension) {
  TempDir dir;
  write_file(dir / "a.t3d", "");
  for (const std::string &device :
       {std::string("con"), std::string("nul"), std::string("aux"), std::string("NUL.txt"),
        std::string("X:\\h\\con.t3d"), dir / "con.t3d", dir / "prn.inc", std::string("C:nul"),
        std::string("\\\\.\\nul"), std::string("com1 .t3d")}) {
    SCOPED_TRACE(device);
    EXPECT_FALSE(is_existing_file(device));
    const std::vector<std::string> arguments{dir / "a.t3d", device};
    const std::string *refused = first_naming_no_file(arguments, Rules{native_style, {}});
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(*refused, device);
  }
  EXPECT_TRUE(is_existing_file(dir / "a.t3d"));
}

// The short (8.3) form of `path`, or "" where the system makes none.
std::string short_form(const std::string &path) {
  wchar_t found[MAX_PATH];
  DWORD size = GetShortPathNameW(to_wide(path).c_str(), found, MAX_PATH);
  if (size == 0 || size >= MAX_PATH || from_wide(found) == path)
    return "";
  return from_wide(found);
}

TEST(Arguments, AShortNameIsTakenAsItsLongName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "long folder name");
  write_file(dir / "long folder name/longmodelname.t3d", "");
  const std::string model = dir / "long folder name\\longmodelname.t3d";
  const std::string short_model = short_form(model);
  if (short_model.empty())
    GTEST_SKIP() << "the system makes no short names here";
  EXPECT_EQ(long_name(short_model), model);
  EXPECT_EQ(long_name(model), model);
  // Relative, it stays relative.
  const std::string short_file = short_model.substr(short_model.find_last_of('\\') + 1);
  const std::string folder = dir / "long folder name";
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  SetCurrentDirectoryW(to_wide(folder).c_str());
  EXPECT_EQ(long_name(short_file), "longmodelname.t3d");
  SetCurrentDirectoryW(before);
  // What names nothing stays as it is; the rule then refuses it.
  EXPECT_EQ(long_name(dir / "LONGMO~9.T3D"), dir / "LONGMO~9.T3D");
}
#endif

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

// What a look at each path by itself answers.
Named named_by_path(const std::string &path) {
  return is_existing_folder(path) ? Named::folder
         : is_existing_file(path) ? Named::file
                                  : Named::nothing;
}

// Many paths at once are looked at folder by folder, and in a folder named
// often through its listing: each answer is still the one a look by the
// path gives, whatever the order.
TEST(Arguments, ManyPathsAreEachFoundAsByALookOfTheirOwn) {
  TempDir dir;
  testing::make_folder(dir / "d/sub");
  testing::make_folder(dir / "big");
  std::vector<std::string> grouped;
  for (int i = 0; i < 70; ++i) {
    const std::string name = "a" + std::to_string(i) + ".t3d";
    write_file(dir / ("d/" + name), "");
    grouped.push_back(dir / ("d/" + name));
    // "e" leads to d/sub, so "e/.." is d, where dir has no such file.
    grouped.push_back(dir / ("e/../" + name));
    grouped.push_back(dir / ("to-d/" + name));
  }
  // A listing far longer than the names asked for is read only in part.
  for (int i = 0; i < 2000; ++i)
    write_file(dir / ("big/b" + std::to_string(i) + ".t3d"), "");
  for (int i = 0; i < 2000; i += 31)
    grouped.push_back(dir / ("big/b" + std::to_string(i) + ".t3d"));
  std::filesystem::create_directory_symlink(dir / "d/sub", dir / "e");
  std::filesystem::create_directory_symlink(dir / "d", dir / "to-d");
  std::filesystem::create_symlink(dir / "d/a1.t3d", dir / "d/to-file.t3d");
  std::filesystem::create_directory_symlink(dir / "d/sub", dir / "d/to-folder.t3d");
  std::filesystem::create_symlink(dir / "none", dir / "d/dangling.t3d");
  ASSERT_EQ(::mkfifo((dir / "d/pipe.t3d").c_str(), 0600), 0);
  // A folder the kernel finds, and names in it past its limit of a path.
  std::string long_way = dir / "d";
  while (long_way.size() < PATH_MAX - 5)
    long_way += "/";
  for (const char *name : {"to-file.t3d", "to-folder.t3d", "dangling.t3d", "pipe.t3d", "sub",
                           "missing.t3d", "a1.t3d", ".", "..", "", "a1.t3d/x.t3d"})
    for (const std::string &folder : {dir / "d", dir / "to-d", dir / "e/..", long_way})
      grouped.push_back(folder + "/" + name);
  for (const std::string &other :
       {std::string("/dev/null"), std::string("/dev/zero"), dir / "none/a.t3d", dir / "none/b.t3d",
        dir / "d/a1.t3d/y.t3d", dir / "d/", dir / "d/.", std::string("/"), std::string(""),
        std::string("."), dir / "d//a2.t3d"})
    grouped.push_back(other);
  std::vector<std::string> interleaved;
  for (std::size_t start = 0; start < 7; ++start)
    for (std::size_t i = start; i < grouped.size(); i += 7)
      interleaved.push_back(grouped[i]);
  std::vector<std::string> reversed(grouped.rbegin(), grouped.rend());
  for (const std::vector<std::string> *paths : {&grouped, &interleaved, &reversed}) {
    const std::vector<Named> named = what_each_names(*paths);
    ASSERT_EQ(named.size(), paths->size());
    for (std::size_t i = 0; i < paths->size(); ++i)
      EXPECT_EQ(named[i], named_by_path((*paths)[i])) << (*paths)[i];
  }
  // The rows above are no test of the look if it finds only one kind.
  EXPECT_EQ(named_by_path(dir / "e/../a1.t3d"), Named::file);
  EXPECT_EQ(named_by_path(long_way + "/a1.t3d"), Named::nothing);
  EXPECT_EQ(named_by_path(dir / "d/to-folder.t3d"), Named::folder);
  EXPECT_EQ(named_by_path(dir / "d/dangling.t3d"), Named::nothing);
}
#endif

} // namespace
} // namespace kolvex
