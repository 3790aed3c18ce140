// kolvex.exe as a user starts and closes it, with files or without, and as
// Explorer starts it for a selection: one copy a file.
#include "app/start_cases.h"
#include "core/language.h"
#include "host/host.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

std::string program_path() {
  char path[MAX_PATH];
  std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  return self.substr(0, self.find_last_of('\\') + 1) + "kolvex.exe";
}

// The full path, in lower case, of the process's comctl32.dll.
std::string common_controls_of(HANDLE process) {
  HMODULE modules[256];
  DWORD size = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &size))
    return "(no modules)";
  for (DWORD i = 0; i < std::min<DWORD>(size / sizeof(HMODULE), 256); ++i) {
    char name[MAX_PATH];
    std::string path(name, GetModuleFileNameExA(process, modules[i], name, MAX_PATH));
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (path.ends_with("\\comctl32.dll"))
      return path;
  }
  return "(no comctl32.dll)";
}

// The window "Kolvex" of that process, once it shows.
HWND window_of(DWORD process) {
  for (int attempt = 0; attempt < 1000; Sleep(10), ++attempt) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, L"Kolvex"))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      wchar_t kind[16] = L"";
      GetClassNameW(window, kind, 16);
      if (owner == process && IsWindowVisible(window) && lstrcmpW(kind, L"#32770") != 0)
        return window;
    }
  }
  return nullptr;
}

TEST(Program, ShowsItsWindowAndEndsWithStatusZeroWhenItIsClosed) {
  std::string command = std::string("\"").append(program_path()).append("\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  HWND window = window_of(process.dwProcessId);
  EXPECT_NE(window, nullptr);
  if (window) {
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 457);
    EXPECT_EQ(client.bottom, 496);
    // What the manifest asks for: the themed controls and per-monitor DPI.
    EXPECT_NE(common_controls_of(process.hProcess)
                  .find("microsoft.windows.common-controls_6595b64144ccf1df_6."),
              std::string::npos)
        << common_controls_of(process.hProcess);
    // (Wine does not tell the second version of per-monitor awareness from the first.)
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window)),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  DWORD status = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  else
    TerminateProcess(process.hProcess, 99);
  EXPECT_EQ(status, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

TEST(Program, CarriesItsIcon) {
  HMODULE program = LoadLibraryExA(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(1), RT_GROUP_ICON), nullptr);
  FreeLibrary(program);
}

using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

// A started kolvex.exe; ended by the test.
struct Started {
  PROCESS_INFORMATION process{};
  bool started = false;
};

// Starts kolvex.exe in `folder` with `arguments`, each quoted; its standard
// error goes to the file `error` when given.
Started start_kolvex(const std::string &folder, const std::vector<std::string> &arguments,
                     const std::string &error = "") {
  std::string command = std::string("\"").append(program_path()).append("\"");
  for (const std::string &argument : arguments)
    command.append(" \"").append(argument).append("\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE error_file = INVALID_HANDLE_VALUE;
  if (!error.empty()) {
    error_file = CreateFileA(error.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error_file;
  }
  Started started;
  started.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, !error.empty(), 0,
                                   nullptr, folder.c_str(), &startup, &started.process);
  if (error_file != INVALID_HANDLE_VALUE)
    CloseHandle(error_file);
  return started;
}

// Closes the program's window, if it has one, and waits for its end: its status.
DWORD end_of(Started &started) {
  if (!started.started)
    return 98;
  DWORD status = STILL_ACTIVE;
  if (WaitForSingleObject(started.process.hProcess, 0) != WAIT_OBJECT_0)
    if (HWND window = window_of(started.process.dwProcessId))
      PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(started.process.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.process.hProcess, &status);
  else
    TerminateProcess(started.process.hProcess, 99);
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
  started.started = false;
  return status;
}

// How many models the window's list shows.
LRESULT rows_of(HWND window) {
  return SendMessageW(FindWindowExW(window, nullptr, L"ListBox", nullptr), LB_GETCOUNT, 0, 0);
}

// Presses "Generuj pliki .inc" in the window.
// The names with "\" where they have "/", as Windows users give them.
std::vector<std::string> windows_names(std::vector<std::string> names) {
  for (std::string &name : names)
    std::replace(name.begin(), name.end(), '/', '\\');
  return names;
}

void generate_in(HWND window) {
  HWND button = FindWindowExW(window, nullptr, L"Button", L"Generuj pliki .inc");
  ASSERT_NE(button, nullptr);
  SendMessageW(button, BM_CLICK, 0, 0);
}

bool appears(const std::string &path) {
  for (int attempt = 0; attempt < 200 && !exists(path); ++attempt)
    Sleep(50);
  return exists(path);
}

// `kolvex.exe FILE...` starts with those files chosen, as a drop of them is:
// the include files that "Generuj pliki .inc" then writes show which.
TEST(Program, StartsWithTheFilesItIsGiven) {
  for (const kolvex::testing::StartCase &c : kolvex::testing::start_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub/models.txt", kolvex::testing::start_list);
    write_file(dir / "a.t3d", "");
    write_file(dir / "sub/b.t3d", "");
    write_file(dir / "-reverse", "");
    write_file(dir / "--version", "");
    Started kolvex = start_kolvex(dir.path(), windows_names(c.arguments));
    ASSERT_TRUE(kolvex.started);
    HWND window = window_of(kolvex.process.dwProcessId);
    EXPECT_NE(window, nullptr);
    if (window)
      generate_in(window);
    for (const std::string &name : windows_names(c.written)) {
      EXPECT_TRUE(appears(dir / name)) << name;
      const std::string base = std::filesystem::path(dir / name).stem().string();
      EXPECT_NE(read_file(dir / name).find("posers/" + base + ".inc"), std::string::npos) << name;
    }
    for (const std::string &name : windows_names(c.not_written))
      EXPECT_FALSE(exists(dir / name)) << name;
    EXPECT_EQ(end_of(kolvex), 0u);
  }
}

// What a message box titled Kolvex of `process` says, once it shows, and
// whether it shows the error icon; it is closed with OK.
struct Box {
  std::string text = "(no box)";
  bool error_icon = false;
  DWORD process = 0;
};
// `process` 0: of any process.
Box box_of(DWORD process) {
  for (int attempt = 0; attempt < 500; Sleep(20), ++attempt) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", L"Kolvex"))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if ((process && owner != process) || !IsWindowVisible(box))
        continue;
      wchar_t text[1024] = L"";
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      // The icon is a static control showing the system's error icon.
      HWND icon = FindWindowExW(box, nullptr, L"Static", nullptr);
      bool error_icon = false;
      for (; icon; icon = FindWindowExW(box, icon, L"Static", nullptr))
        if (reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)) ==
            LoadIcon(nullptr, IDI_ERROR))
          error_icon = true;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return {kolvex::from_wide(text), error_icon, owner};
    }
  }
  return {};
}

// An argument that names no file: the window opens with an empty list and
// an error box that names it; nothing is chosen, nothing written, and no
// gathering starts.
TEST(Program, StartsWithAReportOfAnArgumentThatNamesNoFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "a.t3d", "");
  const kolvex::Language language = kolvex::host_language();
  const struct {
    std::vector<std::string> arguments;
    std::string text;
  } cases[] = {
      {{"missing.t3d"}, kolvex::names_no_file_text("missing.t3d", language)},
      // A folder without models says so, naming its full path.
      {{"d"}, kolvex::no_models_text(dir / "d", language)},
      {{"--gather", dir / "d"}, kolvex::no_models_text(dir / "d", language)},
      {{"a.t3d", ""}, kolvex::names_no_file_text("", language)},
      {{"*.t3d"}, kolvex::names_no_file_text("*.t3d", language)},

      {{"--gather", dir / "missing.t3d"},
       kolvex::names_no_file_text(dir / "missing.t3d", language)},
  };
  TempDir logs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Started kolvex = start_kolvex(dir.path(), c.arguments, logs / "err");
    ASSERT_TRUE(kolvex.started);
    HWND window = window_of(kolvex.process.dwProcessId);
    Box box = box_of(kolvex.process.dwProcessId);
    const std::string text = c.text + ".";
    EXPECT_EQ(box.text, text);
    if (window) {
      EXPECT_EQ(rows_of(window), 0);
    }
    EXPECT_EQ(end_of(kolvex), 0u);
    // Standard error, a file here, has the report too.
    EXPECT_EQ(read_file(logs / "err"), "kolvex: " + text + "\r\n");
  }
  // One list file is read: one that is not there fails as in the dialog.
  Started kolvex = start_kolvex(dir.path(), {"x.txt"});
  EXPECT_EQ(box_of(kolvex.process.dwProcessId).text.substr(0, 17), "Cannot open file ");
  EXPECT_EQ(end_of(kolvex), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
  for (const char *name : {"d.inc", "missing.inc", "a.inc", ".inc"})
    EXPECT_FALSE(exists(dir / name)) << name;
}

// What the program tells for `arguments`, its standard output a file.
struct Told {
  DWORD status = 98;
  std::string out;
};
Told told_by(const TempDir &dir, const std::string &arguments) {
  std::string command = std::string("\"").append(program_path()).append("\" ").append(arguments);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out = CreateFileA((dir / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  Started started;
  started.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   dir.path().c_str(), &startup, &started.process);
  Told told;
  // No window: the program ends by itself.
  if (started.started && WaitForSingleObject(started.process.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.process.hProcess, &told.status);
  end_of(started);
  CloseHandle(out);
  told.out = read_file(dir / "out");
  return told;
}

TEST(Program, HelpAndVersionPrintWithoutAWindow) {
  TempDir dir;
  const std::string version = "kolvex " KOLVEX_VERSION;
  Told told = told_by(dir, "--version");
  EXPECT_EQ(told.status, 0u);
  EXPECT_EQ(told.out, version + "\r\n");
  told = told_by(dir, "a.t3d --help");
  EXPECT_EQ(told.status, 0u);
  EXPECT_EQ(told.out.substr(0, 25), "Usage: kolvex [FILE]...\r\n");
  EXPECT_NE(told.out.find("  --version  print the version and exit\r\n"), std::string::npos);
  // Windows programs' spellings of the help, in any case; "/h.t3d" is a file.
  for (const char *asked : {"/?", "-?", "/h", "/H", "/help", "/HELP"}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(told_by(dir, asked).out, told.out);
  }

  // Started as Explorer starts it, without standard output or a console to
  // attach to: by a program that has no console either.
  std::string command = "cmd.exe /c \"\"" + program_path() + "\" --version\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION shell{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                             nullptr, dir.path().c_str(), &startup, &shell));
  CloseHandle(shell.hThread);
  CloseHandle(shell.hProcess);
  Box box = box_of(0);
  EXPECT_EQ(box.text, version + "\r\n");
  EXPECT_FALSE(box.error_icon);
  HANDLE shown = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, box.process);
  ASSERT_NE(shown, nullptr);
  DWORD status = 98;
  if (WaitForSingleObject(shown, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(shown, &status);
  else
    TerminateProcess(shown, 99);
  EXPECT_EQ(status, 0u);
  CloseHandle(shown);
}

// The help in the language of the user's Windows, from the catalogue built
// into the program: Polish under the Polish locale that the 1250 run has,
// in the ANSI code page where the output is redirected.
TEST(ProgramCodePage, HelpInTheLanguageOfTheSystem) {
  if (const char *wanted = std::getenv("KOLVEX_CODE_PAGE")) {
    EXPECT_EQ(GetACP(), static_cast<unsigned>(std::atoi(wanted)));
  }
  const bool polish = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_POLISH;
  TempDir dir;
  Told told = told_by(dir, "/help");
  EXPECT_EQ(told.status, 0u);
  const std::string first = polish ? "Użycie: kolvex [PLIK]..." : "Usage: kolvex [FILE]...";
  EXPECT_EQ(told.out.substr(0, told.out.find('\r')),
            kolvex::to_code_page(kolvex::to_wide(first), GetACP()));
}

// Started from a console without a redirection, --version writes to that
// console, the one of the program that started it.
TEST(Program, HelpAndVersionWriteToTheConsoleTheyWereStartedFrom) {
  // A console of the test's own, to read back; standard output stays where
  // it was.
  FreeConsole();
  if (!AllocConsole())
    GTEST_SKIP() << "no console to make";
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  std::string command = std::string("\"").append(program_path()).append("\" --version");
  // No standard handles, as a window program started from cmd has.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  Started started;
  started.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &started.process);
  DWORD status = 98;
  if (started.started && WaitForSingleObject(started.process.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.process.hProcess, &status);
  end_of(started);
  wchar_t line[81] = L"";
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, line, 80, {0, 0}, &read);
  CloseHandle(console);
  FreeConsole();
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(kolvex::from_wide(std::wstring_view(line, read)).substr(0, 13),
            "kolvex " KOLVEX_VERSION " ");
}

// The visible windows "Kolvex" of the given processes.
std::set<HWND> windows_of(const std::vector<Started> &copies) {
  std::set<HWND> windows;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, nullptr, L"Kolvex"))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    for (const Started &copy : copies)
      if (copy.started && owner == copy.process.dwProcessId && IsWindowVisible(window))
        windows.insert(window);
  }
  return windows;
}

// The copies a test started, ended however it ends.
struct Copies : std::vector<Started> {
  ~Copies() {
    for (Started &copy : *this)
      end_of(copy);
  }
};

// Explorer starts its verb once for each file of a selection: the copies
// started together gather their files into one window.
TEST(Program, CopiesStartedTogetherForASelectionShowOneWindow) {
  TempDir dir;
  Copies copies;
  const int count = 12;
  for (int i = 0; i < count; ++i)
    write_file(dir / (std::to_string(i) + ".t3d"), "");
  write_file(dir / "late.t3d", "");
  for (int i = 0; i < count; ++i)
    copies.push_back(start_kolvex(dir.path(), {"--gather", dir / (std::to_string(i) + ".t3d")}));
  // One shows a window; the others hand their files over and end.
  auto ended = [&] {
    return std::count_if(copies.begin(), copies.end(), [](const Started &copy) {
      return WaitForSingleObject(copy.process.hProcess, 0) == WAIT_OBJECT_0;
    });
  };
  for (int attempt = 0; attempt < 600 && ended() < count - 1; ++attempt)
    Sleep(50);
  EXPECT_EQ(ended(), count - 1);
  std::set<HWND> windows;
  for (int attempt = 0; attempt < 200 && windows.empty(); ++attempt, Sleep(50))
    windows = windows_of(copies);
  ASSERT_EQ(windows.size(), 1u);
  HWND window = *windows.begin();
  for (int attempt = 0; attempt < 100 && rows_of(window) != count; ++attempt)
    Sleep(50);
  EXPECT_EQ(rows_of(window), count);
  generate_in(window);
  for (int i = 0; i < count; ++i)
    EXPECT_TRUE(appears(dir / (std::to_string(i) + ".inc"))) << i;

  // A copy that comes once the gathering is over opens a window of its own:
  // it is over once its window, a message-only one, is gone.
  bool gathering = true;
  for (int attempt = 0; attempt < 400 && gathering; ++attempt, Sleep(25))
    gathering = FindWindowExW(HWND_MESSAGE, nullptr, L"KolvexGatherer", nullptr) != nullptr;
  ASSERT_FALSE(gathering) << "the gathering did not end";
  copies.push_back(start_kolvex(dir.path(), {"--gather", dir / "late.t3d"}));
  HWND late = window_of(copies.back().process.dwProcessId);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(windows_of(copies).size(), 2u);
  EXPECT_EQ(rows_of(late), 1);
  EXPECT_EQ(rows_of(window), count);
  for (Started &copy : copies)
    EXPECT_EQ(end_of(copy), 0u);
  copies.clear();
}

// Explorer's folder entry starts the program with each selected folder, as
// it does with files: the copies gather the models beneath every folder into
// one window, and "Generuj pliki .inc" writes beside each model.
TEST(Program, FoldersFromExplorerGatherTheirModelsIntoOneWindow) {
  TempDir dir;
  Copies copies;
  for (const char *model : {"Paczka 1/a.t3d", "Paczka 1/Stacja (stara)/b.t3d", "Paczka 2/c.T3D"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / model).parent_path());
    write_file(dir / model, "");
  }
  // As the open folder's entry gives it: "%V\.".
  copies.push_back(start_kolvex(dir.path(), {"--gather", dir / "Paczka 1"}));
  copies.push_back(start_kolvex(dir.path(), {"--gather", dir / "Paczka 2\\."}));
  std::set<HWND> windows;
  for (int attempt = 0; attempt < 200; ++attempt, Sleep(50)) {
    windows = windows_of(copies);
    if (windows.size() == 1 && rows_of(*windows.begin()) == 3)
      break;
  }
  ASSERT_EQ(windows.size(), 1u);
  HWND window = *windows.begin();
  EXPECT_EQ(rows_of(window), 3);
  generate_in(window);
  for (const char *include :
       {"Paczka 1/a.inc", "Paczka 1/Stacja (stara)/b.inc", "Paczka 2/c.T3D.inc"})
    EXPECT_TRUE(appears(dir / include)) << include;
  EXPECT_FALSE(exists(dir / "Paczka 1.inc"));
  for (Started &copy : copies)
    EXPECT_EQ(end_of(copy), 0u);
  copies.clear();
}

} // namespace
