// kolvex.exe as a user starts and closes it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::string program_path() {
  char path[MAX_PATH];
  std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  return self.substr(0, self.find_last_of('\\') + 1) + "kolvex.exe";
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
