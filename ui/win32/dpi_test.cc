// The native window at more dots per inch than it is designed at: on a monitor
// of 144 DPI from its start, and moved between monitors of different DPIs.
#include "ui/win32/tform1.h"

#include "host/testing/test_support.h"
#include "ui/win32/test_window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

namespace {

using namespace kolvex::ui::win32::testing;
using kolvex::testing::TempDir;

int system_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

std::string client_of(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return std::to_string(r.right) + "x" + std::to_string(r.bottom);
}

// Moves the window's bottom right corner so that its client area has that size.
void resize_client(HWND window, int width, int height) {
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left - client.right + width,
               frame.bottom - frame.top - client.bottom + height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
}

LONG font_height(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

// A label stands at its place and is as wide as its text.
std::string label_at(const char *place, HWND label) {
  return std::string(place) + std::to_string(text_width(label)) + "x";
}

// What the window shows at 144 DPI with the client area it takes there,
// however it came to that DPI.
void expect_laid_out_at_144(const TForm1 &window) {
  EXPECT_EQ(client_of(window.Handle), "686x744");
  const std::pair<HWND, std::string> places[] = {
      {window.Button2, "12,12 662x38"},
      {window.Label4, label_at("12,60 ", window.Label4) + "20"},
      {window.Lista, "12,84 662x146"},
      {window.Label1, label_at("12,264 ", window.Label1) + "20"},
      {window.Zawartosc, "12,288 662x314"},
      {window.Label2, label_at("12,612 ", window.Label2) + "20"},
      {window.Edit1, "12,636 662x32"},
      {window.Button1, "12,672 662x38"},
      {window.Label3, label_at("432,720 ", window.Label3) + "20"},
  };
  for (const auto &[control, place] : places) {
    SCOPED_TRACE(GetDlgCtrlID(control));
    EXPECT_EQ(place_of(control), place);
    EXPECT_EQ(font_height(control), -16);
  }
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETITEMHEIGHT, 0, 0), 20);
}

// Sets the DPI that Wine gives the programs that start from now on, and puts
// the setting back when it goes.
class DpiSetting {
public:
  explicit DpiSetting(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof before_;
    had_value_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                  reinterpret_cast<BYTE *>(&before_), &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dpi),
                   sizeof dpi);
  }
  DpiSetting(const DpiSetting &) = delete;
  DpiSetting &operator=(const DpiSetting &) = delete;
  ~DpiSetting() {
    if (had_value_)
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&before_),
                     sizeof before_);
    else
      RegDeleteValueW(key_, L"LogPixels");
    RegCloseKey(key_);
  }

private:
  HKEY key_ = nullptr;
  DWORD before_ = 0;
  bool had_value_ = false;
};

constexpr char run_again_variable[] = "KOLVEX_TEST_RUN_AT_DPI";

// Runs the current test again in a program of its own, with Wine's DPI set to
// `dpi`; its output goes with this one's. The program's exit status.
DWORD run_again_at(DWORD dpi) {
  const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
  char self[MAX_PATH];
  std::string command = "\"";
  command.append(self, GetModuleFileNameA(nullptr, self, MAX_PATH))
      .append("\" --gtest_filter=")
      .append(test.test_suite_name())
      .append(".")
      .append(test.name());
  DpiSetting setting(dpi);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableA(run_again_variable, std::to_string(dpi).c_str());
  BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  SetEnvironmentVariableA(run_again_variable, nullptr);
  if (!started)
    return GetLastError();
  DWORD status = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  else
    TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// Under Wine a program takes the DPI from the registry as it starts, and the
// other tests want 96: the test runs again in a program of its own for 144.
// Elsewhere the registry is the user's, and it needs a system of 144 DPI.
TEST(Dpi, AWindowStartedAt144DpiScalesByOneAndAHalf) {
  if (system_dpi() != 144) {
    if (GetEnvironmentVariableA(run_again_variable, nullptr, 0))
      FAIL() << "the program started for 144 DPI has " << system_dpi();
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
      GTEST_SKIP() << "needs a system of 144 DPI";
    EXPECT_EQ(run_again_at(144), 0u) << "the run at 144 DPI failed, as its output above tells";
    return;
  }

  TempDir dir;
  TForm1 window;
  ShowWindow(window.Handle, SW_SHOW);
  pump();
  expect_laid_out_at_144(window);

  // Anchored edges keep their distances to the window's edges as they are at
  // this DPI. (Wider and lower: the screen has no room for a taller window.)
  resize_client(window.Handle, 786, 700);
  EXPECT_EQ(place_of(window.Button2), "12,12 762x38");
  EXPECT_EQ(place_of(window.Zawartosc), "12,288 762x270");
  EXPECT_EQ(place_of(window.Edit1), "12,592 762x32");
  EXPECT_EQ(place_of(window.Label3), label_at("532,676 ", window.Label3) + "20");
  // The smallest client area scales too: 240 x 360 at 96 DPI.
  resize_client(window.Handle, 100, 100);
  EXPECT_EQ(client_of(window.Handle), "360x540");
  resize_client(window.Handle, 786, 700);

  // The progress window of a run, caught at its third model and cancelled.
  ScriptedChoices choices;
  window.OpenDialog.set_runner(std::ref(choices));
  ScriptedChoices::Answer models{dir.path()};
  for (int i = 0; i < 10; ++i)
    models.push_back(std::to_string(i) + ".t3d");
  choices.next(models);
  click(window.Button2);
  window.set_progress_pacing({0, 0});
  std::string client, cancel_place, bar_place;
  LONG cancel_font = 0;
  bool seen = false; // the summary shows the count again
  SentMessages watch([&](const CWPSTRUCT &sent) {
    if (seen || sent.message != WM_SETTEXT || !sent.lParam ||
        std::wstring_view(reinterpret_cast<const wchar_t *>(sent.lParam)) != L"3 / 10")
      return;
    seen = true;
    HWND progress = GetParent(sent.hwnd);
    HWND cancel = GetDlgItem(progress, IDCANCEL);
    client = client_of(progress);
    cancel_place = place_of(cancel);
    cancel_font = font_height(cancel);
    bar_place = place_of(FindWindowExW(progress, nullptr, PROGRESS_CLASSW, nullptr));
    // The first click cancels; the run stops reading messages there, and the
    // second closes the summary.
    PostMessageW(cancel, BM_CLICK, 0, 0);
    PostMessageW(cancel, BM_CLICK, 0, 0);
  });
  click(window.Button1);
  EXPECT_EQ(client, "480x185");
  EXPECT_EQ(bar_place, "18,92 444x24");
  EXPECT_EQ(cancel_place, "183,131 113x38");
  EXPECT_EQ(cancel_font, -16);
}

TEST(Dpi, TheWindowTakesTheDpiOfTheMonitorItMovesTo) {
  if (system_dpi() != 96)
    GTEST_SKIP() << "made for a system of 96 DPI";
  TForm1 window;
  ShowWindow(window.Handle, SW_SHOW);
  pump();
  RECT before, frame, client;
  GetWindowRect(window.Handle, &before);
  GetClientRect(window.Handle, &client);

  // Windows suggests a window that keeps its size on the new monitor: here,
  // the client area that the form takes at 144 DPI, in this system's frame.
  frame = before;
  frame.right += 686 - client.right;
  frame.bottom += 744 - client.bottom;
  SendMessageW(window.Handle, WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&frame));
  pump();
  expect_laid_out_at_144(window);
  // The smallest client area follows the monitor's DPI.
  resize_client(window.Handle, 100, 100);
  EXPECT_EQ(client_of(window.Handle), "360x540");

  // And back.
  SendMessageW(window.Handle, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&before));
  pump();
  EXPECT_EQ(client_of(window.Handle), "457x496");
  EXPECT_EQ(place_of(window.Button2), "8,8 441x25");
  EXPECT_EQ(place_of(window.Zawartosc), "8,192 441x209");
  EXPECT_EQ(place_of(window.Label3), label_at("288,480 ", window.Label3) + "13");
  EXPECT_EQ(font_height(window.Edit1), -11);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETITEMHEIGHT, 0, 0), 13);
  resize_client(window.Handle, 100, 100);
  EXPECT_EQ(client_of(window.Handle), "240x360");
}

} // namespace
