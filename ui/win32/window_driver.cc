// The shared window tests' driver for the native window, under Windows or Wine.
#include "ui/testing/window_driver.h"

#include "ui/summary.h"

#include "ui/win32/test_window.h"
#include "ui/win32/tform1.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace kolvex::ui::testing {
namespace {

using namespace kolvex::ui::win32::testing;

std::string utf8(std::wstring_view text) { return from_wide(text); }

// `from` must not be empty. The search resumes after the text just put in: "a\nb" becomes "a\r\nb"
// and `at` moves from 1 to 3, on the "b". Resuming at 1 would find the same newline again, without
// end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The drop that a file manager hands over: a DROPFILES block of ANSI paths.
HGLOBAL dropped_files(const std::vector<std::string> &files) {
  // A null ends each path and one more ends the list: "a" and "b" take five bytes, a, 0, b, 0, 0.
  std::string names;
  for (const std::string &file : files)
    names.append(file).push_back('\0');
  names.push_back('\0');
  // GHND asks for a movable block filled with zeros, so the DROPFILES fields that are not set
  // below stay zero. The block is not freed here: it goes with the WM_DROPFILES message to the
  // window that handles it.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
  auto *drop = static_cast<DROPFILES *>(GlobalLock(block));
  // The names start this many bytes from the start of the block, straight after the header.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char *>(drop) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(block);
  return block;
}

// Fails the test at once when a message box opens that no report_of() waits
// for, naming its text, and closes it: the test goes on instead of waiting for
// a click that never comes.
class UnexpectedBoxes {
public:
  // The hook covers the calling thread alone, so the object has to be made on the thread that runs
  // the window.
  UnexpectedBoxes() {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, hook, nullptr, GetCurrentThreadId());
  }
  UnexpectedBoxes(const UnexpectedBoxes &) = delete;
  UnexpectedBoxes &operator=(const UnexpectedBoxes &) = delete;
  ~UnexpectedBoxes() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }

  // Raised by report_of() and watched() around an action whose boxes are read elsewhere; while it
  // is set, the hook lets message boxes through.
  bool expected = false;

private:
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    // This only names the structure; its fields are read after `code` is known to be HC_ACTION.
    const auto &sent = *reinterpret_cast<const CWPRETSTRUCT *>(lparam);
    wchar_t kind[16] = L"";
    // A message box is a dialog that has filled in its text by WM_INITDIALOG's end.
    if (code == HC_ACTION && current_ && !current_->expected && sent.message == WM_INITDIALOG &&
        GetClassNameW(sent.hwnd, kind, 16) && std::wstring_view(kind) == L"#32770") {
      // A message box gives its text control the id 0xFFFF. Text beyond 4095 characters is cut.
      wchar_t text[4096] = L"";
      GetDlgItemTextW(sent.hwnd, 0xFFFF, text, 4096);
      ADD_FAILURE() << "A message box that the test did not ask for: \"" << utf8(text) << '"';
      // The call that opened the box returns IDCANCEL, as if the user had dismissed it.
      EndDialog(sent.hwnd, IDCANCEL);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // A hook procedure gets no pointer of the caller's, so it finds its object here. That allows one
  // such object at a time.
  static inline UnexpectedBoxes *current_ = nullptr;
  HHOOK hook_;
};

// Drives a real TForm1 from the thread that made it. Input is clicked, sent or posted, and pump()
// then lets the window handle what is queued before the test looks at the result. Where the window
// runs a loop of its own, as in watched() and choose_reading(), a second thread plays the user.
class Win32WindowDriver final : public WindowDriver {
public:
  Win32WindowDriver() {
    ShowWindow(window_.Handle, SW_SHOW);
    pump();
    // Passed by reference, so that the answers queued later in `choices_` are the ones the window
    // gets, and the count of dialogs shown is kept there too.
    window_.OpenDialog.set_runner(std::ref(choices_));
  }

  const WindowSession &session() const override { return window_.session(); }
  std::string caption() const override { return utf8(win32::testing::text_of(window_.Handle)); }
  std::string text_of(std::string_view control) const override {
    return utf8(win32::testing::text_of(find(control)));
  }
  std::string memo_text() const override {
    // An edit control parts its lines with "\r\n" while the tests use "\n"; set_memo_text()
    // converts the other way.
    return replaced(utf8(win32::testing::text_of(window_.Zawartosc)), "\r\n", "\n");
  }
  void set_memo_text(std::string_view text) override {
    SetWindowTextW(window_.Zawartosc, to_wide(replaced(std::string(text), "\n", "\r\n")).c_str());
  }

  // Walks from the focused control until the walk comes back to it. The limit of 20 ends the loop
  // if the start is not part of the cycle, and a control missing from fields() is listed as "?".
  std::vector<std::string> tab_order() const override {
    std::vector<std::string> order;
    HWND start = GetFocus(), current = start;
    do {
      order.push_back(name_of(current));
      current = GetNextDlgTabItem(window_.Handle, current, FALSE);
    } while (current && current != start && order.size() < 20);
    return order;
  }

  // Returns the label's name from fields(), not the text it shows. The result is empty when no
  // window stands before the control or when that window is not a static text.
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
    // The rectangle is converted from screen to client coordinates as two points, its corners.
    // With the client area starting at (100, 50), a control from (110, 70) to (190, 95) gives {10,
    // 20, 80, 25}.
    MapWindowPoints(nullptr, window_.Handle, reinterpret_cast<POINT *>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  Size client_size() const override {
    RECT r;
    GetClientRect(window_.Handle, &r);
    return {r.right, r.bottom};
  }
  void resize_client(Size size) override {
    // SetWindowPos takes the outer size, so the frame is added first. A frame of 8 at the sides
    // and bottom and 31 on top turns 400 by 300 into {-8, -31, 408, 308}. The left and top are now
    // negative, hence the subtractions, which give 416 by 339.
    RECT r{0, 0, size.width, size.height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window_.Handle, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window_.Handle, GWL_EXSTYLE)));
    SetWindowPos(window_.Handle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    pump();
  }

  // Counts the whole lines of text that fit in the memo, not the lines it holds: a text area 100
  // high with a font 16 high gives 6.
  int memo_lines() const override {
    RECT text;
    SendMessageW(window_.Zawartosc, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    HDC dc = GetDC(window_.Zawartosc);
    // A DC from GetDC starts with the system font, so the memo's own font has to be selected
    // before measuring. The old one is put back before the DC is released.
    HGDIOBJ old_font = SelectObject(
        dc, reinterpret_cast<HFONT>(SendMessageW(window_.Zawartosc, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old_font);
    ReleaseDC(window_.Zawartosc, dc);
    return (text.bottom - text.top) / metrics.tmHeight;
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
    // The answer has to be queued before the click, because the window asks for it while the click
    // is being handled.
    choices_.next(answer);
    click(window_.Button2);
  }
  std::string dialog_started_on() const override { return choices_.setup().initial_file; }
  void generate() override { click(window_.Button1); }

  void drop(const std::vector<std::string> &files) override {
    PostMessageW(window_.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(dropped_files(files)), 0);
    pump();
  }

  void start(const std::vector<std::string> &arguments) override {
    window_.start(arguments);
    pump();
  }

  size_t shown_rows() const override {
    return static_cast<size_t>(SendMessageW(window_.Lista, LB_GETCOUNT, 0, 0));
  }
  bool buttons_enabled() const override {
    return IsWindowEnabled(window_.Button1) && IsWindowEnabled(window_.Button2);
  }

  // Returns one entry for each text drawn, from top to bottom, so a row painted as two texts gives
  // two entries.
  std::vector<std::string> rows_drawn() const override {
    // The list paints itself into a metafile, which keeps every text drawn.
    HDC screen = GetDC(window_.Lista);
    HDC record = CreateEnhMetaFileW(screen, nullptr, nullptr, nullptr);
    ReleaseDC(window_.Lista, screen);
    SendMessageW(window_.Lista, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(record),
                 PRF_CLIENT | PRF_ERASEBKGND);
    HENHMETAFILE picture = CloseEnhMetaFile(record);
    // Called without a buffer, the function returns the size needed; the second call fills the
    // buffer. The metafile can then go, as the loop below works on the copy.
    std::vector<BYTE> bytes(GetEnhMetaFileBits(picture, 0, nullptr));
    GetEnhMetaFileBits(picture, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(picture);
    RECT client;
    GetClientRect(window_.Lista, &client);
    std::vector<std::pair<LONG, std::string>> drawn;
    // Each record begins with its type and its size in bytes, and the size leads to the next
    // record. A size of zero would keep the loop in place, so it ends the walk.
    for (size_t at = 0; at + sizeof(EMR) <= bytes.size();) {
      const auto *item = reinterpret_cast<const ENHMETARECORD *>(bytes.data() + at);
      if (item->nSize == 0)
        break;
      if (item->iType == EMR_EXTTEXTOUTW) {
        // `offString` counts from the start of this record, hence the added `at`. The characters
        // are taken by their count, not up to a null.
        const auto &text = *reinterpret_cast<const EMREXTTEXTOUTW *>(item);
        const auto *chars =
            reinterpret_cast<const wchar_t *>(bytes.data() + at + text.emrtext.offString);
        // Only what lies within the list's client area shows.
        if (text.emrtext.ptlReference.y < client.bottom)
          drawn.emplace_back(text.emrtext.ptlReference.y,
                             utf8(std::wstring_view(chars, text.emrtext.nChars)));
      }
      at += item->nSize;
    }
    // Drawing order need not be row order, so the texts are sorted by height. The stable sort
    // keeps texts at the same height in the order they were drawn.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> rows;
    for (auto &[top, text] : drawn)
      rows.push_back(std::move(text));
    return rows;
  }

  bool list_painted() const override {
    // What the window's surface holds of the list, once the paints that are
    // due are done, against what it paints now.
    pump();
    RECT client;
    GetClientRect(window_.Lista, &client);
    HDC screen = GetDC(window_.Lista);
    // Returns a copy of the list's pixels: drawn anew into a bitmap when `fresh`, else copied from
    // the window's surface. Both use the same format, so the bytes can be compared directly.
    auto pixels = [&](bool fresh) {
      HDC dc = CreateCompatibleDC(screen);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = client.right;
      info.bmiHeader.biHeight = -client.bottom; // top down
      info.bmiHeader.biPlanes = 1;
      // At 32 bits a pixel the rows need no padding, so the image is exactly 4 * width * height
      // bytes, the size copied below.
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      void *bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      HGDIOBJ old = SelectObject(dc, bitmap);
      if (fresh) {
        // Its background, then its rows, as a paint draws them.
        SendMessageW(window_.Lista, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        SendMessageW(window_.Lista, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
      } else
        BitBlt(dc, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
      // GDI may still hold drawing calls back; they must be carried out before the bitmap's memory
      // is read directly.
      GdiFlush();
      std::vector<BYTE> copy(static_cast<const BYTE *>(bits),
                             static_cast<const BYTE *>(bits) + 4 * client.right * client.bottom);
      // The bitmap must leave the DC before it can be deleted. Its memory goes with it, which is
      // why the pixels were copied first.
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
      return copy;
    };
    const bool same = pixels(false) == pixels(true);
    ReleaseDC(window_.Lista, screen);
    return same;
  }

  void select_row(size_t row) override {
    // LB_SETCURSEL sends the list's parent no LBN_SELCHANGE, unlike a click by the user.
    SendMessageW(window_.Lista, LB_SETCURSEL, row, 0);
    pump();
  }

  Report report_of(const std::function<void()> &action) override {
    unexpected_.expected = true;
    BoxSeen box = win32::testing::report_of(action, true);
    unexpected_.expected = false;
    return {box.shown, box.title,       box.text,         box.buttons, box.error_icon,
            false,     box.fits_screen, box.ok_on_screen, box.copied};
  }

  // Reads an open message box from the second thread of watched(), while the window's thread waits
  // in the box's own loop. The Report fields not set here keep their initial values.
  static Report read_box(HWND box) {
    Report report;
    report.shown = true;
    report.title = utf8(win32::testing::text_of(box));
    report.text = utf8(unwrapped(win32::testing::text_of(GetDlgItem(box, 0xFFFF))));
    // The class name of the box's owner tells whether it opened over the progress window. Without
    // an owner the name stays empty and the answer is false.
    wchar_t owner[32] = L"";
    GetClassNameW(GetWindow(box, GW_OWNER), owner, 32);
    report.over_progress = std::wstring_view(owner) == L"TProgressForm";
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t kind[32] = L"";
      GetClassNameW(child, kind, 32);
      LONG style = GetWindowLongW(child, GWL_STYLE);
      if (lstrcmpiW(kind, L"Button") == 0 && IsWindowVisible(child))
        ++report.buttons;
      // LoadIcon returns one shared handle for a system icon, so comparing handles is enough to
      // recognise it.
      if (lstrcmpiW(kind, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
        report.error_icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                            LoadIcon(nullptr, IDI_ERROR);
    }
    return report;
  }

  // A key pressed and let go on `control`, through its thread's queue.
  static void press(HWND control, UINT key) {
    // The last argument is the repeat count, 1. The release below also sets bits 30 and 31: the
    // key was down and is now going up.
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
  }

  RunSeen generate_watched(size_t at, During during, Close close,
                           const std::vector<std::string> &dropped) override {
    return watched([this] { generate(); }, at, during, close, dropped, false);
  }

  RunSeen search_watched(const std::function<void()> &search, size_t at, During during) override {
    return watched(search, at, during, Close::button, {}, true);
  }

  // Runs `action` on this thread, which stays inside it until the run and its windows are
  // finished. Meanwhile `watch` records the progress window and does what `during` asks, and the
  // `user` thread reads and closes the boxes and the summary. The window's thread fills in
  // run.progress, the other run.report and run.summary, and `run` is returned after the join.
  RunSeen watched(const std::function<void()> &action, size_t at, During during, Close close,
                  const std::vector<std::string> &dropped, bool searching) {
    RunSeen run;
    // The count as the window writes it: read as it changes, before the run goes on.
    const std::wstring count = to_wide(count_text(at, searching ? 0 : window_.models().size()));
    // Reacts to the first WM_SETTEXT whose text equals `count`; once run.progress.shown is set,
    // later ones are passed over, so the input goes in once. The new text is read from the message
    // because the control does not have it yet.
    SentMessages watch([&](const CWPSTRUCT &sent) {
      if (run.progress.shown || sent.message != WM_SETTEXT || !sent.lParam ||
          std::wstring_view(reinterpret_cast<const wchar_t *>(sent.lParam)) != count)
        return;
      HWND progress = GetParent(sent.hwnd);
      HWND bar = FindWindowExW(progress, nullptr, PROGRESS_CLASSW, nullptr);
      run.progress.shown = true;
      run.progress.label = utf8(win32::testing::text_of(GetDlgItem(progress, text_id)));
      run.progress.value = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
      // With FALSE the message returns the upper limit of the bar's range.
      run.progress.maximum = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
      run.progress.count = utf8(reinterpret_cast<const wchar_t *>(sent.lParam));
      run.progress.modal = !IsWindowEnabled(window_.Handle);
      run.progress.buttons_enabled = buttons_enabled();
      // Through the thread's queue, which the run reads before it goes on.
      HWND cancel = GetDlgItem(progress, IDCANCEL);
      // The input is posted, not sent: sent from here, it would be handled in the middle of the
      // window's own text change.
      switch (during) {
      case During::nothing:
        break;
      case During::click_cancel:
        PostMessageW(cancel, BM_CLICK, 0, 0);
        break;
      case During::enter:
        // GetFocus sees the focus of the calling thread, which here is the window's, so the key
        // goes to whatever control the progress window has focused.
        press(GetFocus(), VK_RETURN);
        break;
      case During::space:
        press(GetFocus(), VK_SPACE);
        break;
      case During::escape:
        press(GetFocus(), VK_ESCAPE);
        break;
      case During::click_and_drop:
        PostMessageW(window_.Button1, BM_CLICK, 0, 0);
        PostMessageW(window_.Button2, BM_CLICK, 0, 0);
        PostMessageW(window_.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(dropped_files(dropped)),
                     0);
        break;
      }
    });
    // The boxes and the summary wait for the user in loops of their own: a
    // second thread reads and closes them.
    std::atomic<bool> done = false;
    // Taken here because inside the lambda the call would name the second thread.
    const DWORD window_thread = GetCurrentThreadId();
    std::thread user([&] {
      const ULONGLONG deadline = GetTickCount64() + 30000;
      for (; !done; Sleep(5)) {
        HWND box = FindWindowW(L"#32770", L"Kolvex");
        if (box && IsWindowVisible(box)) {
          run.report = read_box(box);
          PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
          // Waits until this box is gone, so that it is not read and clicked a second time. A
          // later box replaces the report of an earlier one.
          while (!done && IsWindow(box))
            Sleep(5);
          continue;
        }
        HWND progress = FindWindowW(L"TProgressForm", nullptr);
        HWND button = progress ? GetDlgItem(progress, IDCANCEL) : nullptr;
        // The progress window has turned into the summary once its button reads close_text. The
        // check of run.summary.shown keeps it from being read and closed twice.
        if (button && !run.summary.shown && IsWindowVisible(progress) &&
            win32::testing::text_of(button) == to_wide(form::close_text)) {
          // The last value records whether a message box had been seen before the summary.
          run.summary = {true, utf8(win32::testing::text_of(GetDlgItem(progress, text_id))),
                         utf8(win32::testing::text_of(button)), !IsWindowEnabled(window_.Handle),
                         run.report.shown};
          if (close == Close::button)
            PostMessageW(button, BM_CLICK, 0, 0);
          else
            press(button, close == Close::enter ? VK_RETURN : VK_ESCAPE);
        } else if (GetTickCount64() > deadline && progress) {
          // A test fails, it never hangs: the window is asked to close, then
          // its loop is ended.
          stuck = true;
          PostMessageW(progress, WM_CLOSE, 0, 0);
          // WM_CLOSE goes out from 30 seconds on; if the progress window is still there after 35,
          // WM_QUIT ends the loop that keeps `action` from returning.
          if (GetTickCount64() > deadline + 5000)
            PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
        }
      }
    });
    // The failure's box is read above.
    unexpected_.expected = true;
    action();
    unexpected_.expected = false;
    // The thread loops until it sees `done`, so this has to come before the join.
    done = true;
    user.join();
    // A WM_QUIT posted by the thread may be left in the queue, where it would end the next message
    // loop of this thread. It is taken out here.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
      ;
    EXPECT_FALSE(stuck) << "the progress window stayed open";
    return run;
  }

  // Chooses `list` and lets the window read it while a second thread probes whether the window
  // still takes messages. Once a probe has been handled during the read and `meanwhile` has run,
  // the thread stops the read in the way `stop` says.
  ReadSeen choose_reading(const std::string &list, Stop stop,
                          const std::function<void()> &meanwhile) override {
    ReadSeen seen;
    // A message of the test's own, sent from another thread: handled only
    // when the window's thread takes its messages.
    const UINT probe = RegisterWindowMessageW(L"kolvex-test-probe");
    // This `stuck` belongs to the one call and hides the member of the same name.
    std::atomic<bool> answered = false, done = false, stuck = false;
    // Runs on the window's thread, inside the read. `answered` is set after `meanwhile` returns,
    // so the second thread does not stop the read before that.
    SentMessages watch([&](const CWPSTRUCT &sent) {
      if (sent.message == probe && !answered && window_.session().reading()) {
        meanwhile();
        answered = true;
      }
    });
    // Copied for the second thread, because window_.Handle becomes null when the window closes, as
    // the check of seen.closed relies on.
    const HWND main = window_.Handle;
    std::thread user([&] {
      const ULONGLONG deadline = GetTickCount64() + 30000;
      bool closing = false;
      for (; !done; Sleep(5)) {
        if (GetTickCount64() > deadline) {
          stuck = true;
          break;
        }
        if (!answered) {
          DWORD_PTR ignored = 0;
          // Waits at most 100 milliseconds for a reply, so the loop keeps checking `done` and the
          // deadline even when the window is busy.
          SendMessageTimeoutW(main, probe, 0, 0, SMTO_NORMAL, 100, &ignored);
          continue;
        }
        if (stop == Stop::close_window) {
          // As the close button does.
          if (!std::exchange(closing, true))
            PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
          continue;
        }
        HWND progress = FindWindowW(L"TProgressForm", nullptr);
        // seen.progress also ensures that the window is read and its button clicked once.
        if (!seen.progress && progress && IsWindowVisible(progress)) {
          seen.progress = true;
          seen.label = utf8(win32::testing::text_of(GetDlgItem(progress, text_id)));
          HWND button = GetDlgItem(progress, IDCANCEL);
          seen.button = utf8(win32::testing::text_of(button));
          seen.modal = !IsWindowEnabled(main);
          PostMessageW(button, BM_CLICK, 0, 0);
        }
      }
    });
    choices_.next({list});
    click(window_.Button2);
    done = true;
    user.join();
    pump();
    EXPECT_FALSE(stuck) << "the read went on for 30 seconds";
    seen.answered = answered;
    seen.closed = window_.Handle == nullptr;
    return seen;
  }

  void press_enter(std::string_view control) override {
    // Through the window's own handling of its messages, as the program's loop does.
    HWND focus = find(control);
    SetFocus(focus);
    // The messages are built by hand and passed straight to handle_message(), without the queue;
    // the time and the mouse position are left zero.
    MSG down{focus, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    window_.handle_message(down);
    MSG up{focus, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001), 0, {}};
    window_.handle_message(up);
    pump();
  }
  int dialogs_shown() const override { return choices_.times_shown(); }

  bool progress_open() const override {
    return FindWindowW(L"TProgressForm", nullptr) != nullptr ||
           GetWindow(window_.Handle, GW_ENABLEDPOPUP) != nullptr;
  }
  void set_progress_pacing(ProgressPacing pacing) override { window_.set_progress_pacing(pacing); }

private:
  // Gives the i-th control with its name, 0 to 8, with the handles as they are at the call. An
  // index of 9 or more gives a null handle, which ends the loops of find() and name_of(); a
  // control whose handle is null ends them early too.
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

  // The id of the progress window's text, as it makes it.
  static constexpr int text_id = 100;

  // Declared before the window, so the hook is in place while the window is built and is removed
  // only after the window is destroyed.
  UnexpectedBoxes unexpected_;
  TForm1 window_;
  ScriptedChoices choices_;
  // Set by the second thread of watched() and read after the join.
  std::atomic<bool> stuck = false;
};

} // namespace

// The driver has to be used on the thread that calls this, since its hook, the focus and the
// window's messages all belong to that thread.
std::unique_ptr<WindowDriver> open_window() { return std::make_unique<Win32WindowDriver>(); }

} // namespace kolvex::ui::testing
