// The shared window tests' driver for the native window, under Windows or Wine.
#include "ui/testing/window_driver.h"

#include "ui/win32/test_window.h"
#include "ui/win32/tform1.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace kolvex::ui::testing {
namespace {

using namespace kolvex::ui::win32::testing;

std::string utf8(std::wstring_view text) { return from_wide(text); }

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The drop that a file manager hands over: a DROPFILES block of ANSI paths.
HGLOBAL dropped_files(const std::vector<std::string> &files) {
  std::string names;
  for (const std::string &file : files)
    names.append(file).push_back('\0');
  names.push_back('\0');
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
  auto *drop = static_cast<DROPFILES *>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char *>(drop) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(block);
  return block;
}

class Win32WindowDriver final : public WindowDriver {
public:
  Win32WindowDriver() {
    ShowWindow(window_.Handle, SW_SHOW);
    pump();
    window_.OpenDialog.set_runner(std::ref(choices_));
  }

  const WindowSession &session() const override { return window_.session(); }
  std::string caption() const override { return utf8(win32::testing::text_of(window_.Handle)); }
  std::string text_of(std::string_view control) const override {
    return utf8(win32::testing::text_of(find(control)));
  }
  std::string memo_text() const override {
    return replaced(utf8(win32::testing::text_of(window_.Zawartosc)), "\r\n", "\n");
  }
  void set_memo_text(std::string_view text) override {
    SetWindowTextW(window_.Zawartosc, wide(replaced(std::string(text), "\n", "\r\n")).c_str());
  }

  std::vector<std::string> tab_order() const override {
    std::vector<std::string> order;
    HWND start = GetFocus(), current = start;
    do {
      order.push_back(name_of(current));
      current = GetNextDlgTabItem(window_.Handle, current, FALSE);
    } while (current && current != start && order.size() < 20);
    return order;
  }

  std::string label_of(std::string_view control) const override {
    // Screen readers take the static text made just before the control.
    HWND before = GetWindow(find(control), GW_HWNDPREV);
    wchar_t kind[16] = L"";
    if (!before || !GetClassNameW(before, kind, 16) || lstrcmpiW(kind, L"Static") != 0)
      return "";
    return name_of(before);
  }

  Rect place_of(std::string_view control) const override {
    RECT r;
    GetWindowRect(find(control), &r);
    MapWindowPoints(nullptr, window_.Handle, reinterpret_cast<POINT *>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  Size client_size() const override {
    RECT r;
    GetClientRect(window_.Handle, &r);
    return {r.right, r.bottom};
  }
  void resize_client(Size size) override {
    RECT r{0, 0, size.width, size.height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window_.Handle, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window_.Handle, GWL_EXSTYLE)));
    SetWindowPos(window_.Handle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    pump();
  }

  void choose(const std::vector<std::string> &files) override {
    ScriptedChoices::Answer answer;
    if (files.size() == 1) {
      answer = files;
    } else if (!files.empty()) {
      // The dialog gives the folder once, then the names within it.
      const std::string folder = files.front().substr(0, files.front().find_last_of('\\'));
      answer.push_back(folder);
      for (const std::string &file : files)
        answer.push_back(file.substr(folder.size() + 1));
    }
    choices_.next(answer);
    click(window_.Button2);
  }
  std::string dialog_started_on() const override { return choices_.setup().initial_file; }
  void generate() override { click(window_.Button1); }

  void drop(const std::vector<std::string> &files) override {
    PostMessageW(window_.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(dropped_files(files)), 0);
    pump();
  }

  size_t shown_rows() const override {
    return static_cast<size_t>(SendMessageW(window_.Lista, LB_GETCOUNT, 0, 0));
  }
  bool buttons_enabled() const override {
    return IsWindowEnabled(window_.Button1) && IsWindowEnabled(window_.Button2);
  }

  Report report_of(const std::function<void()> &action) override {
    BoxSeen box = win32::testing::report_of(action);
    return {box.shown, box.title, box.text, box.buttons, box.error_icon};
  }

  Progress generate_cancelling_at(size_t done) override {
    window_.set_progress_pacing({0, 0});
    Progress seen;
    const std::wstring count = std::to_wstring(done) + L" / ";
    SentMessages watch([&](const CWPSTRUCT &sent) {
      if (seen.shown || sent.message != WM_SETTEXT || !sent.lParam ||
          !std::wstring_view(reinterpret_cast<const wchar_t *>(sent.lParam)).starts_with(count))
        return;
      HWND progress = GetParent(sent.hwnd);
      seen.shown = true;
      if (FindWindowExW(progress, nullptr, L"Static", wide(form::progress_text).c_str()))
        seen.label = std::string(form::progress_text);
      PostMessageW(FindWindowExW(progress, nullptr, L"Button", wide(form::cancel_text).c_str()),
                   BM_CLICK, 0, 0);
    });
    generate();
    return seen;
  }

  bool generate_showed_progress() override {
    bool seen = false;
    SentMessages watch([&](const CWPSTRUCT &sent) {
      wchar_t kind[32] = L"";
      if (sent.message == WM_SHOWWINDOW && sent.wParam && GetClassNameW(sent.hwnd, kind, 32) &&
          std::wstring_view(kind) == L"TProgressForm")
        seen = true;
    });
    generate();
    return seen;
  }

  bool progress_open() const override {
    return FindWindowW(L"TProgressForm", nullptr) != nullptr ||
           GetWindow(window_.Handle, GW_ENABLEDPOPUP) != nullptr;
  }
  void set_progress_pacing(ProgressPacing pacing) override { window_.set_progress_pacing(pacing); }

private:
  std::pair<std::string_view, HWND> fields(size_t i) const {
    const std::pair<std::string_view, HWND> all[] = {
        {"Zawartosc", window_.Zawartosc}, {"Label1", window_.Label1},
        {"Edit1", window_.Edit1},         {"Label2", window_.Label2},
        {"Button1", window_.Button1},     {"Button2", window_.Button2},
        {"Label3", window_.Label3},       {"Label4", window_.Label4},
        {"Lista", window_.Lista}};
    return i < std::size(all) ? all[i] : std::pair<std::string_view, HWND>{"", nullptr};
  }
  HWND find(std::string_view name) const {
    for (size_t i = 0; fields(i).second; ++i)
      if (fields(i).first == name)
        return fields(i).second;
    return nullptr;
  }
  std::string name_of(HWND control) const {
    for (size_t i = 0; fields(i).second; ++i)
      if (fields(i).second == control)
        return std::string(fields(i).first);
    return "?";
  }

  TForm1 window_;
  ScriptedChoices choices_;
};

} // namespace

std::unique_ptr<WindowDriver> open_window() { return std::make_unique<Win32WindowDriver>(); }

} // namespace kolvex::ui::testing
