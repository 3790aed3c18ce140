#include "core/path.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

const LeadBytes shift_jis = lead_bytes_in({{0x81, 0x9F}, {0xE0, 0xFC}});

struct PartsCase {
  std::string_view path, name, folder, extension, base;
};

void check_parts(const PartsCase &c, const Rules &rules) {
  SCOPED_TRACE(testing::PrintToString(std::string(c.path)));
  EXPECT_EQ(name_part(c.path, rules), c.name);
  EXPECT_EQ(folder_part(c.path, rules), c.folder);
  EXPECT_EQ(extension_part(c.path, rules), c.extension);
  EXPECT_EQ(base_name(c.path, rules), c.base);
}

TEST(PathParts, Windows) {
  const PartsCase cases[] = {
      // path                   name        folder          extension base
      // Drives and folders.
      {"C:\\m\\a.t3d", "a.t3d", "C:\\m", ".t3d", "a"},
      {"C:\\a.t3d", "a.t3d", "C:\\", ".t3d", "a"},
      {"C:a.t3d", "a.t3d", "C:", ".t3d", "a"},
      {"C:", "", "C:", "", ""},
      {"C:\\", "", "C:\\", "", ""},
      {"\\a.t3d", "a.t3d", "\\", ".t3d", "a"},
      {"a.t3d", "a.t3d", "", ".t3d", "a"},
      {"", "", "", "", ""},
      // Network shares and doubled backslashes keep the last one.
      {"\\\\srv\\share\\a.t3d", "a.t3d", "\\\\srv\\share", ".t3d", "a"},
      {"C:\\m\\\\a.t3d", "a.t3d", "C:\\m\\\\", ".t3d", "a"},
      // A slash ends a folder as a backslash does, and is kept after a drive.
      {"C:\\m/a.t3d", "a.t3d", "C:\\m", ".t3d", "a"},
      {"C:/m/a.t3d", "a.t3d", "C:/m", ".t3d", "a"},
      {"C:/a.t3d", "a.t3d", "C:/", ".t3d", "a"},
      {"//srv/share/a.t3d", "a.t3d", "//srv/share", ".t3d", "a"},
      {"sub/d.t3d", "d.t3d", "sub", ".t3d", "d"},
      {"../../g.t3d", "g.t3d", "../..", ".t3d", "g"},
      {"/elsewhere/z.t3d", "z.t3d", "/elsewhere", ".t3d", "z"},
      {"C:\\d.x/list", "list", "C:\\d.x", "", "list"},
      // Extensions: the last dot of the name only.
      {"C:\\l\\list.txt", "list.txt", "C:\\l", ".txt", "list.txt"},
      {"C:\\d.x\\list", "list", "C:\\d.x", "", "list"},
      {"C:\\m.d\\list", "list", "C:\\m.d", "", "list"},
      {"C:\\m\\a.", "a.", "C:\\m", ".", "a."},
      {"C:\\l\\list.TXT", "list.TXT", "C:\\l", ".TXT", "list.TXT"},
      // The model suffix rule on the name part.
      {"C:\\m\\a.T3D", "a.T3D", "C:\\m", ".T3D", "a.T3D"},
      {"C:\\m\\x.t3d.bak", "x.t3d.bak", "C:\\m", ".bak", "x.t3d"},
      {"C:\\m\\a.t3dx", "a.t3dx", "C:\\m", ".t3dx", "a."},
      {"C:\\m\\.t3d", ".t3d", "C:\\m", ".t3d", ".t3d"},
      {"C:\\x.t3d\\a", "a", "C:\\x.t3d", "", "a"},
  };
  for (const PartsCase &c : cases)
    check_parts(c, {Style::windows, {}});
}

TEST(PathParts, Posix) {
  const PartsCase cases[] = {
      // Roots and folders.
      {"/m/a.t3d", "a.t3d", "/m", ".t3d", "a"},
      {"/a.t3d", "a.t3d", "/", ".t3d", "a"},
      {"/", "", "/", "", ""},
      {"a.t3d", "a.t3d", "", ".t3d", "a"},
      {"//a.t3d", "a.t3d", "//", ".t3d", "a"},
      // A backslash ends a folder too; a colon is an ordinary byte.
      {"sub\\c.t3d", "c.t3d", "sub", ".t3d", "c"},
      {"C:\\m\\e.t3d", "e.t3d", "C:\\m", ".t3d", "e"},
      {"v1:f.t3d", "v1:f.t3d", "", ".t3d", "v1:f"},
      {"/m/a:b", "a:b", "/m", "", "a:b"},
      {"../../g.t3d", "g.t3d", "../..", ".t3d", "g"},
      // Extensions.
      {"/l/models.txt", "models.txt", "/l", ".txt", "models.txt"},
      {"/d.x/list", "list", "/d.x", "", "list"},
  };
  for (const PartsCase &c : cases)
    check_parts(c, {Style::posix, {}});
}

TEST(PathParts, TrailingBytesAreNeverDelimiters) {
  // "\x95\x5C" is one double-byte character ending in the backslash's code.
  const PartsCase cases[] = {
      {"C:\\\x95\\.t3d", "\x95\\.t3d", "C:\\", ".t3d", "\x95\\"},
      {"C:\\m\x95\\\\a.t3d", "a.t3d", "C:\\m\x95\\", ".t3d", "a"},
      {"\x95\\", "\x95\\", "", "", "\x95\\"},
      {"\x81.a", "\x81.a", "", "", "\x81.a"},
      {"a\x81", "a\x81", "", "", "a\x81"},
  };
  for (const PartsCase &c : cases)
    check_parts(c, {Style::windows, shift_jis});
  // Without the code page's rule the same bytes split differently.
  EXPECT_EQ(name_part("C:\\\x95\\.t3d", {Style::windows, {}}), ".t3d");
}

TEST(PathParts, APosixSlashEndsAFolderEvenAfterALeadByte) {
  const Rules gbk{Style::posix, lead_bytes_in({{0x81, 0xFE}})};
  EXPECT_EQ(name_part("l/\x81/evil", gbk), "evil");
  EXPECT_EQ(folder_part("l/\x81/evil", gbk), "l/\x81");
  EXPECT_EQ(name_part("l/\x81\\evil", gbk), "\x81\\evil"); // a backslash stays its second byte
}

TEST(SystemSplit, AsTheSystemItselfSplitsPaths) {
  struct Case {
    std::string_view path;
    Style style;
    size_t name_at;
    std::string_view folder;
  } cases[] = {
      {"/m/a.inc", Style::posix, 3, "/m"},
      {"/a.inc", Style::posix, 1, "/"},
      {"a.inc", Style::posix, 0, ""},
      {"m//a.inc", Style::posix, 3, "m/"},
      {"m/a\\b.inc", Style::posix, 2, "m"}, // a backslash is part of a POSIX name
      {"C:\\m\\a.inc", Style::windows, 5, "C:\\m\\"},
      {"C:a.inc", Style::windows, 2, "C:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(system_name_at(c.path, {c.style, {}}), c.name_at);
    EXPECT_EQ(system_folder(c.path, {c.style, {}}), c.folder);
  }
}

TEST(IncludePath, JoinsWithTheStylesSeparator) {
  EXPECT_EQ(include_path("C:\\m", "a", Style::windows), "C:\\m\\a.inc");
  EXPECT_EQ(include_path("C:\\", "a", Style::windows), "C:\\\\a.inc");
  EXPECT_EQ(include_path("", "a", Style::windows), "\\a.inc");
  EXPECT_EQ(include_path("/m", "a", Style::posix), "/m/a.inc");
  EXPECT_EQ(include_path("/l", "", Style::posix), "/l/.inc");
}

TEST(PosixFullPath, Table) {
  struct Case {
    std::string_view path, current, full;
  } cases[] = {
      // Relative paths join the current folder.
      {"a.txt", "/w", "/w/a.txt"},
      {"sub/a.txt", "/w/", "/w/sub/a.txt"},
      {"", "/w", "/w"},
      // Absolute paths ignore it.
      {"/l/models.txt", "/w", "/l/models.txt"},
      // Single dots and repeated slashes go; ".." stays, for through a link
      // it leads elsewhere than folding it as text would.
      {"a/../b.txt", "/w", "/w/a/../b.txt"},
      {"/x//./y", "/w", "/x/y"},
      {"./a.inc", "/w", "/w/a.inc"},
      {"../../a", "/w", "/w/../../a"},
      {"/a/b/..", "/w", "/a/b/.."},
      // Backslashes are ordinary bytes in POSIX names.
      {"a\\b.txt", "/w", "/w/a\\b.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(posix_full_path(c.path, c.current), c.full);
  }
}

} // namespace
} // namespace kolvex
