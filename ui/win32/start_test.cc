// What kolvex.exe's command line asks for.
#include "ui/win32/start.h"

#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using kolvex::testing::TempDir;
using kolvex::ui::win32::start_request;

// Runs in `folder`, then goes back to the folder it came from.
class InFolder {
public:
  explicit InFolder(const std::string &folder) {
    GetCurrentDirectoryW(MAX_PATH, before_);
    SetCurrentDirectoryA(folder.c_str());
  }
  ~InFolder() { SetCurrentDirectoryW(before_); }

private:
  wchar_t before_[MAX_PATH];
};

std::wstring wide(const std::string &ansi) { return kolvex::from_code_page(ansi, CP_ACP); }

TEST(StartRequest, FilesAreMadeFullAgainstTheFolderAtStart) {
  TempDir dir;
  const std::wstring here = wide(dir.path()) + L"\\";
  InFolder in(dir.path());
  struct Case {
    const wchar_t *command_line;
    std::vector<std::wstring> files;
    bool gather;
  } cases[] = {
      {L"kolvex.exe", {}, false},
      {L"\"C:\\Program Files\\Kolvex\\kolvex.exe\" a.t3d sub\\b.t3d",
       {here + L"a.t3d", here + L"sub\\b.t3d"},
       false},
      // Quoted names keep their spaces; the system folds "..", as it opens files.
      {L"kolvex.exe \"my models.txt\" ..\\c.t3d",
       {here + L"my models.txt", here.substr(0, here.rfind(L'\\', here.size() - 2) + 1) + L"c.t3d"},
       false},
      {L"kolvex.exe C:\\m\\a.t3d \\\\srv\\share\\b.t3d",
       {L"C:\\m\\a.t3d", L"\\\\srv\\share\\b.t3d"},
       false},
      // Explorer's verbs ask to gather, and name one file.
      {L"kolvex.exe --gather \"C:\\m\\a.t3d\"", {L"C:\\m\\a.t3d"}, true},
      // Only first: later, it is a file's name.
      {L"kolvex.exe a.t3d --gather", {here + L"a.t3d", here + L"--gather"}, false},
      // The first "--" ends the options and names no file; a second one does.
      {L"kolvex.exe -- -a.t3d -- --help",
       {here + L"-a.t3d", here + L"--", here + L"--help"},
       false},
      {L"kolvex.exe --gather -- C:\\m\\--", {L"C:\\m\\--"}, true},
      // An empty argument has no full path; it stays among the arguments.
      {L"kolvex.exe \"\" a.t3d", {here + L"a.t3d"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command_line, c.command_line + wcslen(c.command_line)));
    kolvex::ui::win32::StartRequest request = start_request(c.command_line);
    EXPECT_TRUE(request.files == c.files);
    EXPECT_EQ(request.gather, c.gather);
  }
  // The arguments as typed, for the rule that each names a file.
  EXPECT_TRUE(start_request(L"kolvex.exe \"\" ..\\a.t3d").arguments ==
              (std::vector<std::wstring>{L"", L"..\\a.t3d"}));
  EXPECT_TRUE(start_request(L"kolvex.exe --gather C:\\a.t3d").arguments ==
              std::vector<std::wstring>{L"C:\\a.t3d"});
}

} // namespace
