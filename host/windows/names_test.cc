// Names under Windows or Wine: whole, at any length, never a device, and in
// the code page only where the suffix rule and the template need it.
#include "host/windows/names.h"

#include "core/encoding.h"
#include "core/generate.h"
#include "host/host.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kolvex {
namespace {

using testing::generate;
using testing::message_of;
using testing::TempDir;

// U+1F600 is a surrogate pair in wide text and four bytes in UTF-8, so this also shows that a pair
// becomes one character and comes back as a pair.
TEST(WindowsNames, WideAndUtf8) {
  // The literal is split after \x82 because a hex escape takes every hex digit that follows it,
  // and the "a" of "awka" is one.
  EXPECT_EQ(from_wide(L"\u0142awka \u6D4B\U0001F600"), "\xC5\x82"
                                                       "awka \xE6\xB5\x8B\xF0\x9F\x98\x80");
  EXPECT_EQ(to_wide("\xC5\x82"
                    "awka \xE6\xB5\x8B\xF0\x9F\x98\x80"),
            L"\u0142awka \u6D4B\U0001F600");
  EXPECT_EQ(from_wide(L""), "");
  EXPECT_EQ(to_wide(""), L"");
}

TEST(WindowsNames, CodePages) {
  struct Case {
    unsigned code_page;
    std::wstring wide;
    std::string bytes;
    bool held;
  } cases[] = {
      {1250, L"\u0142awka",
       "\xB3"
       "awka",
       true},
      // Never a look-alike: "l" would name another file.
      {1252, L"\u0142awka", "?awka", false},
      {65001, L"\u0142awka",
       "\xC5\x82"
       "awka",
       true},
      {1252, L"", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code_page);
    // It starts as the opposite of the expected answer, so that a to_code_page that left it
    // unwritten would fail the check below.
    bool held = !c.held;
    EXPECT_EQ(to_code_page(c.wide, c.code_page, &held), c.bytes);
    EXPECT_EQ(held, c.held);
    // A "?" cannot be turned back into "ł", so only text that was held whole is taken the way
    // back.
    if (c.held) {
      EXPECT_EQ(from_code_page(c.bytes, c.code_page), c.wide);
    }
  }
}

// The two forms differ by the prefix, and in the last case by more: system_path gives the device
// itself, shown_path keeps the folder.
TEST(WindowsNames, PathsForTheSystemAndForMessages) {
  struct Case {
    std::string given;
    std::wstring system;
    std::string shown;
  } cases[] = {
      {"C:\\m\\a.inc", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      // The prefix turns off the system's clean-up: it is done first.
      {"C:\\\\a.inc", L"\\\\?\\C:\\a.inc", "C:\\a.inc"},
      {"C:/m/./x/../a.inc", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      // What the system cleans up, also without a "/" to show it.
      {"C:\\m\\x\\..\\a.inc", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      {"C:\\m\\.\\a.inc", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      {"C:\\m\\a.inc. ", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      {"\\\\srv\\share\\a.inc", L"\\\\?\\UNC\\srv\\share\\a.inc", "\\\\srv\\share\\a.inc"},
      {"\\\\?\\C:\\m\\a.inc", L"\\\\?\\C:\\m\\a.inc", "C:\\m\\a.inc"},
      {"\\\\?\\UNC\\srv\\share\\a.inc", L"\\\\?\\UNC\\srv\\share\\a.inc", "\\\\srv\\share\\a.inc"},
      {"C:\\\xE6\xB5\x8B\\\xC5\x82.inc", L"\\\\?\\C:\\\u6D4B\\\u0142.inc",
       "C:\\\xE6\xB5\x8B\\\xC5\x82.inc"},
      // A device's name is shown as it was given.
      {"C:\\m\\nul", L"\\\\.\\nul", "C:\\m\\nul"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(system_path(c.given), c.system);
    EXPECT_EQ(shown_path(c.given), c.shown);
  }
}

TEST(WindowsNames, DevicesWhateverThePrefix) {
  // The last name ends in a superscript one (U+00B9), which counts as a port's digit as "1" does.
  // "C:nul" has a drive but no backslash before the name.
  for (std::string device : {"nul",
                             "C:\\m\\NUL",
                             "C:\\m\\aux.inc",
                             "C:\\m\\con.inc",
                             "C:\\m\\con .inc",
                             "C:\\m\\prn.inc",
                             "C:\\m\\com1.inc",
                             "C:\\m\\lpt1.inc",
                             "C:\\m\\LPT9",
                             "C:\\m\\conin$",
                             "\\\\?\\C:\\m\\nul",
                             "\\\\?\\C:\\m\\aux.inc",
                             "\\\\?\\C:\\m\\CON.inc",
                             "\\\\?\\UNC\\srv\\s\\prn.inc",
                             "\\\\.\\C:\\m\\nul",
                             "\\\\.\\C:\\m\\com1.inc",
                             "\\\\.\\nul",
                             "C:nul",
                             "C:aux.inc",
                             "C:\\m\\com\xC2\xB9.inc"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(names_a_device(device));
  }
  // Near misses: a reserved word must be the whole name before the dot, a port takes one digit
  // from 1 to 9, and a folder called "nul" does not make the file in it a device.
  for (std::string file :
       {"C:\\m\\null", "C:\\m\\nul_.inc", "C:\\m\\console.inc", "C:\\m\\com0", "C:\\m\\com10.inc",
        "\\\\?\\C:\\m\\auxiliary.inc", "C:\\nul\\a.inc", "C:lpt"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(names_a_device(file));
  }
}

// A folder whose include file "<folder>\<name>.inc" is exactly `length`
// characters long, made through the wide calls.
std::string folder_for_length(const TempDir &dir, size_t length, std::string_view name) {
  std::string folder = dir.path();
  // What the folders still have to fill, each counted with its "\". With a temporary folder of 40
  // characters, length 300 and the name "a" this is 300 - 40 - 1 - 5 = 254, filled by folders of
  // 100, 100 and 51 characters. The subtraction is unsigned, so `length` must be larger than what
  // is taken from it.
  size_t rest = length - folder.size() - name.size() - 5; // "\" and ".inc"
  while (rest > 0) {
    // Folders of up to 100 characters, none left with no name.
    size_t part = std::min<size_t>(100, rest - 1);
    // One character left over would be a "\" with no name after it. With 102 to fill, a part of
    // 100 would leave 1; a part of 99 leaves 2, enough for "\d".
    if (rest - (part + 1) == 1)
      --part;
    folder += '\\';
    folder.append(part, 'd');
    rest -= part + 1;
    // CreateDirectoryW makes only the last folder of a path, so each level is made before the next
    // is added. The prefix from system_path lets the deeper ones pass the usual length limit.
    EXPECT_TRUE(CreateDirectoryW(system_path(folder).c_str(), nullptr)) << folder;
  }
  return folder;
}

TEST(WindowsNames, LongIncludePathsAreWrittenAndReplaced) {
  // MAX_PATH is 260 with the closing NUL, so 259 is the longest path that fits it and 300 is well
  // past it.
  for (size_t length : {257u, 259u, 300u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    std::string path = folder_for_length(dir, length, "a") + "\\a.inc";
    // Guards the arithmetic of folder_for_length: at another length the test would miss the limit
    // it is about.
    ASSERT_EQ(path.size(), length);
    RealDisk fs;
    save(fs, path, "first");
    EXPECT_EQ(fs.read(path), "first");
    save(fs, path, "second");
    EXPECT_EQ(fs.read(path), "second");
    std::vector<std::string> names;
    // The last "\" is kept, so that "*" can be appended as it stands.
    std::string folder = path.substr(0, path.rfind('\\') + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(system_path(folder + "*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // FindFirstFileW has already filled `found` with the first entry, so it is taken before the
    // next is asked for.
    do
      names.push_back(from_wide(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    // After two saves the folder holds the file alone: nothing used on the way to replace it may
    // stay behind.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.inc"}));
    // Messages show the path as the user knows it, never with the prefix.
    EXPECT_EQ(message_of([&] { fs.read(path + "x"); }),
              "Cannot open file \"" + path + "x\". " + system_error_text(ERROR_FILE_NOT_FOUND));
    DeleteFileW(system_path(path).c_str());
  }
}

TEST(WindowsNames, WildcardsTakeWholeCharacters) {
  TempDir dir;
  const std::string in = dir.path() + "\\", lawka = "\xC5\x82"
                                                    "awka.t3d";
  for (std::string name : {lawka, std::string("lawka.t3d"), std::string("\xC5\x82\xC4\x85.t3d")})
    ASSERT_TRUE(CloseHandle(CreateFileW(system_path(in + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
  struct Case {
    std::string argument;
    std::vector<std::string> files;
  } cases[] = {
      {in + "?awka.t3d", {in + "lawka.t3d", in + lawka}},
      {in + "??.t3d", {in + "\xC5\x82\xC4\x85.t3d"}},
      {in + "*a.t3d", {in + "lawka.t3d", in + lawka}},
      {in + "\xC5\x82*", {in + lawka, in + "\xC5\x82\xC4\x85.t3d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(expand_wildcards(c.argument), c.files);
  }
}

// The code page that this run is under; KOLVEX_CODE_PAGE names the one that
// the test's locale should have given.
unsigned active_code_page() {
  // A mismatch is reported as a failure, but the page really in use is still returned, so the rest
  // of the test works with the true one.
  if (const char *wanted = std::getenv("KOLVEX_CODE_PAGE")) {
    EXPECT_EQ(GetACP(), static_cast<unsigned>(std::atoi(wanted)));
  }
  return GetACP();
}

TEST(WindowsCodePage, NamesInAndOutOfTheCodePage) {
  const unsigned code_page = active_code_page();
  ASSERT_EQ(host_code_page()->number(), code_page);
  const Rules rules{Style::windows, host_lead_bytes(), host_code_page()};
  TempDir dir;
  RealDisk fs;
  const std::string lawka = "\xC5\x82"
                            "awka",
                    folder = dir / "\xE6\xB5\x8B";
  ASSERT_TRUE(CreateDirectoryW(system_path(folder).c_str(), nullptr));
  // A template is raw bytes: \xE9 is "é" in both 1250 and 1252, and is expected unchanged in the
  // output.
  const Template name_only("[NAZWA_PLIKU] \xE9");
  // The model is only named, never created: the output here needs nothing but its name.
  Choice choice{{folder + "\\" + lawka + ".t3d"}, folder + "\\" + lawka + ".t3d"};
  if (code_page == 1250) {
    generate(choice, false, name_only, fs, rules);
    // The file is found by its UTF-8 name, while its content is in the code page, where "ł" is the
    // single byte \xB3.
    EXPECT_EQ(fs.read(folder + "\\" + lawka + ".inc"), "\xB3"
                                                       "awka \xE9\r\n");
  } else if (code_page == 1252) {
    EXPECT_EQ(message_of([&] { generate(choice, false, name_only, fs, rules); }),
              "Cannot create file \"" + folder + "\\" + lawka +
                  ".inc\". The name holds a character that code page 1252 cannot hold");
    // The refusal must come before anything is left on the disk. The folder was made empty above,
    // so any entry would come from the failed run.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(to_wide(folder))));
  } else {
    // The bytes expected below hold for 1250 and 1252 only, so any other page ends the test here.
    GTEST_SKIP() << "code page " << code_page;
  }
  // A folder that the code page cannot hold is found; the suffix rule drops
  // four bytes of the name's code page form: "\xE9yz", not "\xC3\xA9yz".
  choice.models = {folder + "\\b.t3d.\xC3\xA9yz"};
  generate(choice, false, name_only, fs, rules);
  // In the code page the name has nine bytes, and dropping four leaves "b.t3d". Counted in UTF-8
  // it has ten, and "b.t3d." with its dot would be left.
  EXPECT_EQ(fs.read(folder + "\\b.t3d.inc"), "b.t3d \xE9\r\n");
}

} // namespace
} // namespace kolvex
