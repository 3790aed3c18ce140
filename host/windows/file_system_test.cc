// The Windows file system, under Windows or Wine.
#include "host/host.h"

#include "core/generate.h"
#include "core/save.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kolvex {
namespace {

using testing::exists;
using testing::generate;
using testing::message_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Another program's handle on a file.
class OtherHandle {
public:
  OtherHandle(const std::string &path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherHandle() { CloseHandle(handle_); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE handle_;
};

FILETIME last_write_of(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// Whether a folder holds `path`'s name, whatever it leads to.
bool listed(const std::string &path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to_wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  FindClose(search);
  return true;
}

// Makes `link` a symbolic link to the relative, existing `target`, as the system under
// test can: with CreateSymbolicLinkW on Windows; under Wine, whose call makes
// nothing, as a Unix link, which Wine follows as Windows follows its own.
bool make_link(const std::string &link, const std::string &target) {
  if (CreateSymbolicLinkW(to_wide(link).c_str(), to_wide(target).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      listed(link))
    return true;
  using UnixName = char *(CDECL *)(const wchar_t *);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name)
    return false;
  char *unix_link = unix_name(to_wide(link).c_str());
  std::string unix_target = target;
  std::replace(unix_target.begin(), unix_target.end(), '\\', '/');
  std::wstring command =
      L"Z:\\bin\\ln -s \"" + to_wide(unix_target) + L"\" \"" + to_wide(unix_link) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_link);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &process))
    return false;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Wine cannot wait for a Unix program: the link shows when it is made.
  for (int wait = 0; wait < 100 && !listed(link); ++wait)
    Sleep(100);
  return listed(link);
}

// Where the system finds the file that `path` names, links followed.
std::string final_path(const std::string &path) {
  HANDLE file = CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  wchar_t buffer[MAX_PATH];
  DWORD size = GetFinalPathNameByHandleW(file, buffer, MAX_PATH, VOLUME_NAME_DOS);
  CloseHandle(file);
  return from_wide(std::wstring_view(buffer, size < MAX_PATH ? size : 0));
}

TEST(WindowsHost, TheSystemsErrorTexts) {
  EXPECT_FALSE(system_error_text(ERROR_FILE_NOT_FOUND).empty());
  EXPECT_NE(system_error_text(ERROR_FILE_NOT_FOUND).back(), '.');
  EXPECT_NE(system_error_text(ERROR_PATH_NOT_FOUND), system_error_text(ERROR_FILE_NOT_FOUND));
}

class WindowsFileSystemTest : public ::testing::Test {
protected:
  TempDir dir;
  RealDisk fs;
};

TEST_F(WindowsFileSystemTest, MessagesNameTheFullPathAndTheSystemsText) {
  EXPECT_EQ(message_of([&] { fs.read(dir / "missing.txt"); }),
            "Cannot open file \"" + dir / "missing.txt" + "\". " +
                system_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(message_of([&] { save(fs, dir / "missing/a.inc", "x"); }),
            "Cannot create file \"" + dir / "missing/a.inc" + "\". " +
                system_error_text(ERROR_PATH_NOT_FOUND));
  // Relative paths are shown expanded against the current folder.
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string message = message_of([&] { fs.read("sub\\..\\missing.txt"); });
  std::filesystem::current_path(saved);
  EXPECT_EQ(message, "Cannot open file \"" + dir / "missing.txt" + "\". " +
                         system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(WindowsFileSystemTest, AListFileOpenForWritingElsewhereCannotBeRead) {
  write_file(dir / "models.txt", "a\r\n");
  OtherHandle writer(dir / "models.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.valid());
  std::string expected = "Cannot open file \"" + dir / "models.txt" + "\". ";
  EXPECT_EQ(message_of([&] { fs.read(dir / "models.txt"); }).substr(0, expected.size()), expected);
}

TEST_F(WindowsFileSystemTest, AnIncludeFileOpenElsewhereKeepsItsBytes) {
  write_file(dir / "a.inc", "old");
  {
    OtherHandle reader(dir / "a.inc", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.valid());
    std::string expected = "Cannot create file \"" + dir / "a.inc" + "\". ";
    EXPECT_EQ(message_of([&] { save(fs, dir / "a.inc", "new"); }).substr(0, expected.size()),
              expected);
  }
  EXPECT_EQ(read_file(dir / "a.inc"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  save(fs, dir / "a.inc", "new");
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
}

// Another program (a virus scanner, the indexer, Explorer's preview) that
// holds the old include file for a moment: the run waits for it, then
// replaces the file. Let go well within the run's wait, once the run has
// its temporary beside the file and so is replacing it.
TEST_F(WindowsFileSystemTest, AnIncludeFileHeldForAMomentIsReplacedOnceLetGo) {
  write_file(dir / "a.inc", "old");
  auto reader = std::make_unique<OtherHandle>(dir / "a.inc", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader->valid());
  auto temporary_there = [&] {
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().find(".kolvex-") != std::string::npos)
        return true;
    return false;
  };
  std::thread holder([&] {
    for (int wait = 0; wait < 5000 && !temporary_there(); ++wait)
      Sleep(1);
    Sleep(200);
    reader.reset();
  });
  const std::string failure = message_of([&] { save(fs, dir / "a.inc", "new"); });
  holder.join();
  EXPECT_EQ(failure, "(no error)");
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A path longer than the system's longest is refused, never cut to another.
TEST_F(WindowsFileSystemTest, APathLongerThanAnyIsRefusedAndNothingWritten) {
  for (size_t length : {size_t{40000}, size_t{1} << 16, (size_t{1} << 16) + 100}) {
    SCOPED_TRACE(length);
    const std::string path = dir / ("start" + std::string(length, 'a') + ".inc");
    const std::string expected = "Cannot create file \"" + path + "\". ";
    EXPECT_EQ(message_of([&] { save(fs, path, "x"); }).substr(0, expected.size()), expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  // Also after a file that was there, when the run looks before it creates,
  // and beside a file whose name starts as its does.
  write_file(dir / "startaaaaaaa", "other");
  write_file(dir / "b.inc", "old");
  const std::string path = dir / ("start" + std::string(size_t{1} << 16, 'a') + ".inc");
  std::unique_ptr<DiskRun> run = fs.run();
  save(*run, dir / "b.inc", "new");
  const std::string expected = "Cannot create file \"" + path + "\". ";
  EXPECT_EQ(message_of([&] { save(*run, path, "x"); }).substr(0, expected.size()), expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_EQ(read_file(dir / "startaaaaaaa"), "other");
}

TEST_F(WindowsFileSystemTest, ReplacesOnlyWhatChanged) {
  write_file(dir / "a.inc", "same\r\n");
  FILETIME old_time{0x10000000, 0x01D00000};
  {
    HANDLE file = CreateFileA((dir / "a.inc").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFileTime(file, nullptr, nullptr, &old_time);
    CloseHandle(file);
  }
  save(fs, dir / "a.inc", "same\r\n");
  EXPECT_EQ(CompareFileTime(&old_time, std::array{last_write_of(dir / "a.inc")}.data()), 0);
  save(fs, dir / "a.inc", "else\r\n");
  EXPECT_EQ(read_file(dir / "a.inc"), "else\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(WindowsFileSystemTest, ModelsGetTheirFilesByTheWindowsRules) {
  const Rules rules{Style::windows, host_lead_bytes()};
  write_file(dir / "models.txt", "a.t3d\r\nsub\\c.t3d\r\n");
  const Template name_only("[NAZWA_PLIKU]");
  generate({{"a", "sub\\c"}, dir / "models.txt"}, true, name_only, fs, rules);
  EXPECT_EQ(read_file(dir / "a.inc"), "a\r\n");
  EXPECT_EQ(read_file(dir / "c.inc"), "c\r\n");
  generate({{dir / "m.T3D"}, dir / "m.T3D"}, false, name_only, fs, rules);
  EXPECT_EQ(read_file(dir / "m.T3D.inc"), "m.T3D\r\n");

  // A model at the root of a drive: the doubled backslash reaches the system.
  std::string root_model = "C:\\kolvex-test-root.t3d";
  EXPECT_EQ(include_path_for(root_model, false, root_model, rules), "C:\\\\kolvex-test-root.inc");
  generate({{root_model}, root_model}, false, Template("root"), fs, rules);
  EXPECT_EQ(read_file("C:\\kolvex-test-root.inc"), "root\r\n");
  DeleteFileA("C:\\kolvex-test-root.inc");
}

TEST_F(WindowsFileSystemTest, ListLinesStayInTheListFilesFolder) {
  const Rules rules{Style::windows, host_lead_bytes()};
  std::filesystem::create_directories(dir / "l/sub");
  generate({{"sub/d", "../../g", "/elsewhere/z"}, dir / "l/models.txt"}, true,
           Template("[NAZWA_PLIKU]"), fs, rules);
  EXPECT_EQ(read_file(dir / "l/d.inc"), "d\r\n");
  EXPECT_EQ(read_file(dir / "l/g.inc"), "g\r\n");
  EXPECT_EQ(read_file(dir / "l/z.inc"), "z\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "l/sub"));
}

TEST_F(WindowsFileSystemTest, NamesOfDevicesAreNeverWritten) {
  // Which names are devices is the names' table; here, that writing asks it,
  // whatever the prefix, and shows the path without the "\\?\" form.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {dir / "nul.inc", dir / "nul.inc"},
      {"\\\\?\\" + dir / "aux.inc", dir / "aux.inc"},
      {"\\\\.\\" + dir / "com1.inc", "\\\\.\\" + dir / "com1.inc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(message_of([&] { save(fs, c.path, "x"); }),
              "Cannot create file \"" + c.shown + "\". The name is reserved for a device");
    // Also when the last file met was an old one, which is looked at first.
    write_file(dir / "old.inc", "old");
    save(fs, dir / "old.inc", "new");
    EXPECT_EQ(message_of([&] { save(fs, c.path, "x"); }),
              "Cannot create file \"" + c.shown + "\". The name is reserved for a device");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Whether `path` (a file or a folder) can be opened with no sharing at all,
// as only a file or folder that no handle holds can.
bool held_by_nobody(const std::string &path) {
  HANDLE alone = CreateFileW(to_wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (alone == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(alone);
  return true;
}

// Nothing a run opens outlives it: the medium its files went to can be
// ejected while the program stays.
TEST_F(WindowsFileSystemTest, ARunLeavesNothingOpen) {
  write_file(dir / "held.inc", "");
  {
    // The check sees a handle that stays open.
    OtherHandle held(dir / "held.inc", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.valid());
    ASSERT_FALSE(held_by_nobody(dir / "held.inc"));
  }
  ASSERT_TRUE(held_by_nobody(dir / "held.inc"));
  std::filesystem::create_directory(dir / "folder.inc");
  write_file(dir / "old.inc", "old");
  write_file(dir / "same.inc", "same");
  write_file(dir / "left.inc", "old");
  write_file(dir / "left.inc.kolvex-4000000000", "");
  const struct {
    const char *what;
    std::vector<std::string> paths;
  } cases[] = {
      {"a new file", {dir / "new.inc"}},
      {"an old file", {dir / "old.inc"}},
      {"a file that holds its bytes", {dir / "same.inc"}},
      {"leftovers beside it", {dir / "left.inc"}},
      {"an old file, then a missing folder", {dir / "old.inc", dir / "none/a.inc"}},
      {"a file that holds its bytes, then a folder", {dir / "same.inc", dir / "folder.inc"}},
      {"a device", {dir / "nul.inc"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto run = fs.run();
      for (const std::string &path : c.paths) {
        try {
          save(*run, path, path == dir / "same.inc" ? "same" : "new");
        } catch (const Error &) {
        }
      }
    }
    EXPECT_TRUE(held_by_nobody(dir.path()));
    for (const std::string &path : c.paths) {
      if (std::filesystem::exists(path) && path != dir / "nul.inc") {
        EXPECT_TRUE(held_by_nobody(path)) << path;
      }
    }
  }
  EXPECT_EQ(read_file(dir / "left.inc"), "new");
  EXPECT_FALSE(exists(dir / "left.inc.kolvex-4000000000"));
}

TEST(WindowsHost, ExpandsWildcardsInFileArguments) {
  TempDir dir;
  for (const char *name : {"b.t3d", "a.t3d", "c.T3D", "d.t3dx", "ab.txt"})
    write_file(dir / name, "");
  std::filesystem::create_directory(dir / "folder.t3d");
  std::string in = dir.path() + "\\";
  struct Case {
    std::string argument;
    std::vector<std::string> files;
  } cases[] = {
      {in + "*.t3d", {in + "a.t3d", in + "b.t3d", in + "c.T3D"}},
      {in + "?.t3d", {in + "a.t3d", in + "b.t3d", in + "c.T3D"}},
      {in + "a*", {in + "a.t3d", in + "ab.txt"}},
      // Nothing matches: the pattern stays, and then gives the usual error.
      {in + "z*.t3d", {in + "z*.t3d"}},
      // No wildcard, or one in a folder's name only.
      {in + "a.t3d", {in + "a.t3d"}},
      {in + "*\\a.t3d", {in + "*\\a.t3d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(expand_wildcards(c.argument), c.files);
  }
}

TEST_F(WindowsFileSystemTest, AReplacedFileKeepsItsAttributes) {
  write_file(dir / "a.inc", "old");
  ASSERT_TRUE(
      SetFileAttributesA((dir / "a.inc").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  save(fs, dir / "a.inc", "new");
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  EXPECT_EQ(GetFileAttributesA((dir / "a.inc").c_str()) & kept, kept);
  // A new file gets none of them.
  save(fs, dir / "b.inc", "new");
  EXPECT_EQ(GetFileAttributesA((dir / "b.inc").c_str()) & kept, 0u);
}

TEST_F(WindowsFileSystemTest, ATemporaryThatARunHoldsOpenIsNeverRemoved) {
  write_file(dir / "a.inc", "old");
  write_file(dir / "a.inc.kolvex-7", "half written");
  {
    OtherHandle live(dir / "a.inc.kolvex-7", GENERIC_READ, 0); // as a run writing it does
    ASSERT_TRUE(live.valid());
    save(fs, dir / "a.inc", "new");
    EXPECT_EQ(read_file(dir / "a.inc"), "new");
    EXPECT_TRUE(exists(dir / "a.inc.kolvex-7"));
  }
  // Once no run holds it, the next run (a write alone is one) takes it for a leftover.
  save(fs, dir / "a.inc", "newer");
  EXPECT_EQ(read_file(dir / "a.inc"), "newer");
  EXPECT_FALSE(exists(dir / "a.inc.kolvex-7"));
}

TEST_F(WindowsFileSystemTest, ALinkKeepsPointingAtItsFileWhichGetsTheBytes) {
  std::filesystem::create_directory(dir / "real");
  write_file(dir / "real/a.inc", "old");
  if (!make_link(dir / "a.inc", "real\\a.inc"))
    GTEST_SKIP() << "this system makes no symbolic links";
  const std::string real = final_path(dir / "real/a.inc");
  // First in a run, where a new file is tried first, and after an old one.
  for (bool after_an_old_file : {false, true}) {
    SCOPED_TRACE(after_an_old_file);
    auto run = fs.run();
    if (after_an_old_file) {
      write_file(dir / "b.inc", "old");
      save(*run, dir / "b.inc", "new");
    }
    const std::string bytes = after_an_old_file ? "newer" : "new";
    save(fs, dir / "a.inc", bytes);
    EXPECT_EQ(read_file(dir / "real/a.inc"), bytes);
    EXPECT_EQ(final_path(dir / "a.inc"), real);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
  }
  // A link to nothing: neither the link nor its target's folder changes.
  write_file(dir / "real/missing.inc", "");
  ASSERT_TRUE(make_link(dir / "c.inc", "real\\missing.inc"));
  ASSERT_TRUE(DeleteFileW(to_wide(dir / "real/missing.inc").c_str()));
  std::string expected = "Cannot create file \"" + dir / "c.inc" + "\". ";
  EXPECT_EQ(message_of([&] { save(fs, dir / "c.inc", "x"); }).substr(0, expected.size()), expected);
  EXPECT_FALSE(exists(dir / "real/missing.inc"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
}

} // namespace
} // namespace kolvex
