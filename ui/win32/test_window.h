// Helpers for the tests of the native window: reading its controls, pumping
// its messages, answering its dialogs and reading its message boxes.
#pragma once

#include "host/windows/wide.h"
#include "ui/form.h"
#include "ui/win32/tform1.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kolvex::ui::win32::testing {

namespace form = kolvex::ui;

inline std::wstring wide(std::string_view utf8) { return to_wide(utf8); }

inline std::string ansi(std::wstring_view text) { return to_code_page(text, CP_ACP); }

// What a byte means in the ANSI code page.
inline wchar_t ansi_char(unsigned char byte) {
  return from_code_page(std::string(1, static_cast<char>(byte)), CP_ACP).front();
}

inline std::wstring text_of(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::string describe(const form::Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

// Where a control stands in its window's client area.
inline std::string place_of(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT *>(&r), 2);
  return describe({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

inline int text_width(HWND control) {
  std::wstring text = text_of(control);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent.cx;
}

// A picture of what a window draws in its client area.
class Picture {
public:
  Picture(int width, int height) : width_(width), height_(height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
  }
  explicit Picture(HWND window) : Picture(client_size(window).cx, client_size(window).cy) {
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_),
                 PRF_CLIENT | PRF_ERASEBKGND);
  }
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

  /// The pixels of one band of rows that differ from `background`, cut to the
  /// smallest box around them: what is written there, wherever it stands.
  std::vector<std::string> ink(int top, int height, COLORREF background) const {
    std::vector<std::string> rows;
    int left = width_, right = -1;
    for (int y = top; y < top + height; ++y)
      for (int x = 0; x < width_; ++x)
        if (at(x, y) != background) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    for (int y = top; y < top + height; ++y) {
      std::string row;
      for (int x = left; x <= right; ++x)
        row += at(x, y) == background ? '.' : '#';
      if (!rows.empty() || row.find('#') != row.npos)
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().find('#') == std::string::npos)
      rows.pop_back();
    return rows;
  }

private:
  static SIZE client_size(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {r.right, r.bottom};
  }

  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Handles what the window has to do now, clicks and painting included.
inline void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

inline void click(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
  pump();
}

// A message box's text without the line breaks that the window puts in long paths.
inline std::wstring unwrapped(std::wstring text) {
  text.erase(std::remove(text.begin(), text.end(), L'\n'), text.end());
  return text;
}

struct BoxSeen {
  bool shown = false;
  std::string title, text;
  HWND owner = nullptr;
  int buttons = 0;
  bool ok_button = false;
  bool error_icon = false;
  bool fits_screen = false;  // within the work area of its monitor
  bool ok_on_screen = false; // its OK button, likewise
  std::string copied;        // what Ctrl+C on the box put on the clipboard
};

// Presses Ctrl+C on `box`, a message box of the thread `owner`, from another
// thread; what the clipboard then holds, or "" when nothing came within two
// seconds.
inline std::string copied_from(HWND box, DWORD owner) {
  // The box's thread reads the Ctrl key from the input state that this
  // thread shares with it meanwhile.
  AttachThreadInput(GetCurrentThreadId(), owner, TRUE);
  BYTE keys[256], pressed[256];
  GetKeyboardState(keys);
  std::copy(std::begin(keys), std::end(keys), std::begin(pressed));
  pressed[VK_CONTROL] = pressed[VK_LCONTROL] = 0x80;
  SetKeyboardState(pressed);
  const DWORD before = GetClipboardSequenceNumber();
  HWND focus = GetDlgItem(box, IDOK);
  PostMessageW(focus, WM_KEYDOWN, 'C', 1);
  PostMessageW(focus, WM_KEYUP, 'C', static_cast<LPARAM>(0xC0000001));
  for (int i = 0; i < 400 && GetClipboardSequenceNumber() == before; ++i)
    Sleep(5);
  // The keys are let go once the box has read them.
  PostMessageW(focus, WM_NULL, 0, 0);
  Sleep(50);
  SetKeyboardState(keys);
  AttachThreadInput(GetCurrentThreadId(), owner, FALSE);
  std::string copied;
  if (GetClipboardSequenceNumber() != before && OpenClipboard(nullptr)) {
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      copied = kolvex::from_wide(static_cast<const wchar_t *>(GlobalLock(data)));
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  return copied;
}

// Whether `window` lies within the work area of its monitor.
inline bool fits_screen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT &work = monitor.rcWork;
  return r.left >= work.left && r.top >= work.top && r.right <= work.right &&
         r.bottom <= work.bottom;
}

// Runs `action`; a message box that it opens is read, from a second thread,
// copied with Ctrl+C when `copy`, and closed with OK.
inline BoxSeen report_of(const std::function<void()> &action, bool copy = false) {
  BoxSeen report;
  std::atomic<bool> done = false;
  const DWORD owner = GetCurrentThreadId();
  std::thread watcher([&] {
    for (; !done; Sleep(5)) {
      HWND box = FindWindowA("#32770", "Kolvex");
      if (!box || !IsWindowVisible(box))
        continue;
      wchar_t text[4096] = L"";
      report.shown = true;
      GetWindowTextW(box, text, 4096);
      report.title = kolvex::from_wide(text);
      GetDlgItemTextW(box, 0xFFFF, text, 4096);
      // Without the line breaks that let a long path wrap.
      report.text = kolvex::from_wide(unwrapped(text));
      report.owner = GetWindow(box, GW_OWNER);
      for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char kind[32] = "";
        GetClassNameA(child, kind, sizeof kind);
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if (lstrcmpiA(kind, "Button") == 0 && IsWindowVisible(child))
          ++report.buttons;
        if (lstrcmpiA(kind, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
          report.error_icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)) ==
                              LoadIcon(nullptr, IDI_ERROR);
      }
      HWND ok = GetDlgItem(box, IDOK);
      report.ok_button = ok && IsWindowVisible(ok);
      report.fits_screen = fits_screen(box);
      report.ok_on_screen = report.ok_button && fits_screen(ok);
      if (copy)
        report.copied = copied_from(box, owner);
      PostMessageA(ok, BM_CLICK, 0, 0);
      return;
    }
  });
  action();
  done = true;
  watcher.join();
  return report;
}

// Sees every message sent to a window of this thread while it lives.
class SentMessages {
public:
  explicit SentMessages(std::function<void(const CWPSTRUCT &)> watch) : watch_(std::move(watch)) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, hook, nullptr, GetCurrentThreadId());
  }
  SentMessages(const SentMessages &) = delete;
  SentMessages &operator=(const SentMessages &) = delete;
  ~SentMessages() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }

private:
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && current_)
      current_->watch_(*reinterpret_cast<const CWPSTRUCT *>(lparam));
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline SentMessages *current_ = nullptr;
  std::function<void(const CWPSTRUCT &)> watch_;
  HHOOK hook_;
};

// What the dialog was given when it was shown.
struct DialogSetup {
  std::string filter, initial_file;
  int filter_index = 0;
  DWORD flags = 0, buffer_size = 0;
  bool owned = false, titled = false, initial_folder = false, default_extension = false;
};

// Answers the dialog as GetOpenFileNameW does, from UTF-8: {path} is one
// file, {folder, name, ...} several; {} or no answer cancels.
class ScriptedChoices {
public:
  using Answer = std::vector<std::string>;

  void next(Answer answer) { answers_.push_back(std::move(answer)); }
  const DialogSetup &setup() const { return setup_; }
  int times_shown() const { return shown_; }

  bool operator()(OPENFILENAMEW &dialog) {
    ++shown_;
    const wchar_t *filter = dialog.lpstrFilter;
    setup_.filter.clear();
    while (*filter) {
      setup_.filter.append(kolvex::from_wide(filter)).push_back('|');
      filter += wcslen(filter) + 1;
    }
    setup_.initial_file = kolvex::from_wide(dialog.lpstrFile);
    setup_.filter_index = static_cast<int>(dialog.nFilterIndex);
    setup_.flags = dialog.Flags;
    setup_.buffer_size = dialog.nMaxFile;
    setup_.owned = dialog.hwndOwner != nullptr;
    setup_.titled = dialog.lpstrTitle != nullptr;
    setup_.initial_folder = dialog.lpstrInitialDir != nullptr;
    setup_.default_extension = dialog.lpstrDefExt != nullptr;
    if (answers_.empty())
      return false;
    Answer answer = answers_.front();
    answers_.erase(answers_.begin());
    if (answer.empty())
      return false;

    wchar_t *out = dialog.lpstrFile;
    if (answer.size() == 1) {
      // One NUL only: what follows it is left from the initial path.
      std::wstring path = kolvex::to_wide(answer.front());
      wmemcpy(out, path.c_str(), path.size() + 1);
      dialog.nFileOffset = static_cast<WORD>(path.find_last_of(L'\\') + 1);
    } else {
      dialog.nFileOffset = static_cast<WORD>(kolvex::to_wide(answer.front()).size() + 1);
      for (const std::string &answered : answer) {
        std::wstring part = kolvex::to_wide(answered);
        wmemcpy(out, part.c_str(), part.size() + 1);
        out += part.size() + 1;
      }
      *out = L'\0';
    }
    return true;
  }

private:
  std::vector<Answer> answers_;
  DialogSetup setup_;
  int shown_ = 0;
};

} // namespace kolvex::ui::win32::testing
