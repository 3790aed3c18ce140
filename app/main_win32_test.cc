// kolvex.exe as a user starts and closes it.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <string>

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
      if (owner == process && IsWindowVisible(window))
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

} // namespace
