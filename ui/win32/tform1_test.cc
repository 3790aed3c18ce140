// The native window with real controls and real files, under Windows or Wine.
#include "ui/win32/tform1.h"

#include "core/host.h"
#include "core/test_support.h"
#include "ui/form.h"

#include <gtest/gtest.h>

#include <dlgs.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

namespace form = kolvex::ui;
using kolvex::system_error_text;
using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

std::wstring wide(std::string_view utf8) {
  std::wstring text(utf8.size(), L'\0');
  text.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), text.data(),
                                                      static_cast<int>(text.size()))));
  return text;
}

std::string ansi(std::wstring_view text) {
  std::string bytes(text.size() * 4, '\0');
  bytes.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// What a byte means in the ANSI code page.
wchar_t ansi_char(unsigned char byte) {
  wchar_t c = 0;
  MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char *>(&byte), 1, &c, 1);
  return c;
}

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string describe(const form::Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

// Where a control stands in its window's client area.
std::string place_of(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT *>(&r), 2);
  return describe({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

int text_width(HWND control) {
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
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void click(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
  pump();
}

struct Report {
  bool shown = false;
  std::string title, text;
  HWND owner = nullptr;
  int buttons = 0;
  bool ok_button = false;
  bool error_icon = false;
};

// Runs `action`; a message box that it opens is read, from a second thread,
// and closed with OK.
Report report_of(const std::function<void()> &action) {
  Report report;
  std::atomic<bool> done = false;
  std::thread watcher([&] {
    for (; !done; Sleep(5)) {
      HWND box = FindWindowA("#32770", "Kolvex");
      if (!box || !IsWindowVisible(box))
        continue;
      char text[4096] = "";
      report.shown = true;
      GetWindowTextA(box, text, sizeof text);
      report.title = text;
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      report.text = text;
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

// Answers the dialog as GetOpenFileNameA does: {path} is one file, {folder,
// name, ...} several; {} or no answer cancels.
class ScriptedChoices {
public:
  using Answer = std::vector<std::string>;

  void next(Answer answer) { answers_.push_back(std::move(answer)); }
  const DialogSetup &setup() const { return setup_; }
  int times_shown() const { return shown_; }

  bool operator()(OPENFILENAMEA &dialog) {
    ++shown_;
    const char *filter = dialog.lpstrFilter;
    setup_.filter.clear();
    while (*filter) {
      setup_.filter.append(filter).push_back('|');
      filter += strlen(filter) + 1;
    }
    setup_.initial_file = dialog.lpstrFile;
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

    char *out = dialog.lpstrFile;
    if (answer.size() == 1) {
      // One NUL only: what follows it is left from the initial path.
      std::string path = answer.front();
      memcpy(out, path.c_str(), path.size() + 1);
      dialog.nFileOffset = static_cast<WORD>(path.find_last_of('\\') + 1);
    } else {
      dialog.nFileOffset = static_cast<WORD>(answer.front().size() + 1);
      for (const std::string &part : answer) {
        memcpy(out, part.c_str(), part.size() + 1);
        out += part.size() + 1;
      }
      *out = '\0';
    }
    return true;
  }

private:
  std::vector<Answer> answers_;
  DialogSetup setup_;
  int shown_ = 0;
};

TEST(OpenDialog, IsSetUpAsDesignedAndStartsOnTheGivenName) {
  ScriptedChoices choices;
  TOpenDialog dialog;
  dialog.set_runner(std::ref(choices));

  // A cancel, or a dialog that fails, chooses nothing.
  EXPECT_EQ(dialog.execute(""), std::vector<std::string>{});
  const DialogSetup &setup = choices.setup();
  EXPECT_EQ(setup.filter, "T3D|*.t3d|Wszystkie pliki|*.*|");
  EXPECT_EQ(setup.filter_index, 1);
  EXPECT_EQ(setup.flags,
            DWORD{OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING});
  EXPECT_EQ(setup.buffer_size, 65519u);
  EXPECT_EQ(setup.initial_file, "");
  EXPECT_FALSE(setup.titled || setup.initial_folder || setup.default_extension);

  // A shorter path than the one the dialog started on.
  choices.next({"C:\\m\\a.t3d"});
  EXPECT_EQ(dialog.execute("C:\\scenery\\lists\\all models.txt"),
            std::vector<std::string>{"C:\\m\\a.t3d"});
  EXPECT_EQ(setup.initial_file, "C:\\scenery\\lists\\all models.txt");

  choices.next({"C:\\m", "b.t3d", "a.t3d", "c"});
  EXPECT_EQ(dialog.execute("C:\\m\\a.t3d"),
            (std::vector<std::string>{"C:\\m\\b.t3d", "C:\\m\\a.t3d", "C:\\m\\c"}));
}

class WindowTest : public ::testing::Test {
protected:
  WindowTest() {
    ListFileMode = false;
    ShowWindow(window.Handle, SW_SHOW);
    pump();
    window.OpenDialog.set_runner(std::ref(choices));
  }

  void choose(ScriptedChoices::Answer answer) {
    choices.next(std::move(answer));
    click(window.Button2);
  }

  size_t shown_entries() const {
    return static_cast<size_t>(SendMessageW(window.Lista, LB_GETCOUNT, 0, 0));
  }

  HWND control(std::string_view name) const {
    const std::pair<std::string_view, HWND> fields[] = {
        {"Zawartosc", window.Zawartosc}, {"Label1", window.Label1},   {"Edit1", window.Edit1},
        {"Label2", window.Label2},       {"Button1", window.Button1}, {"Button2", window.Button2},
        {"Label3", window.Label3},       {"Label4", window.Label4},   {"Lista", window.Lista}};
    for (auto [field, handle] : fields)
      if (field == name)
        return handle;
    return nullptr;
  }

  TempDir dir;
  TForm1 window;
  ScriptedChoices choices;
};

TEST_F(WindowTest, StartsWithTheDesignedTextsAndPlaces) {
  EXPECT_EQ(text_of(window.Handle), L"Kolvex");
  EXPECT_EQ(text_of(window.Button2), L"Wybierz modele");
  EXPECT_EQ(text_of(window.Button1), L"Generuj pliki .inc");
  EXPECT_EQ(text_of(window.Label4), L"Lista plik\u00F3w:");
  EXPECT_EQ(text_of(window.Label1), L"Szablon pliku:");
  EXPECT_EQ(text_of(window.Label2), L"Szablon nazwy pliku:");
  EXPECT_EQ(text_of(window.Edit1), L"[NAZWA_PLIKU].inc");
  EXPECT_EQ(text_of(window.Label3), wide(form::credit_text));
  EXPECT_EQ(window.template_text(),
            "origin (p2) (p3) (p4)\r\nrotate 0 (p5) 0\r\n"
            "node 500 0 none model 0 0 0 0 posers/[NAZWA_PLIKU].inc (p1) endmodel\r\n\r\n"
            "rotate 0 0 0\r\nendorigin");
  EXPECT_EQ(shown_entries(), 0u);
  EXPECT_FALSE(ListFileMode);

  // The memo has the focus, then the tab order runs field, buttons, list.
  EXPECT_EQ(GetFocus(), window.Zawartosc);
  HWND expected[] = {window.Edit1, window.Button1, window.Button2, window.Lista, window.Zawartosc};
  HWND current = window.Zawartosc;
  for (HWND next : expected) {
    current = GetNextDlgTabItem(window.Handle, current, FALSE);
    EXPECT_EQ(current, next);
  }

  RECT client, frame, desktop;
  GetClientRect(window.Handle, &client);
  EXPECT_EQ(client.right, 457);
  EXPECT_EQ(client.bottom, 496);
  GetWindowRect(window.Handle, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  EXPECT_LE(std::abs((frame.left + frame.right) - (desktop.left + desktop.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (desktop.top + desktop.bottom)), 1);
  EXPECT_EQ(GetClassLongPtrW(window.Handle, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongPtrW(window.Handle, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrW(window.Handle, GCLP_HICONSM), 0);

  for (const form::Control &designed : form::form_controls) {
    SCOPED_TRACE(std::string(designed.name));
    HWND shown = control(designed.name);
    ASSERT_NE(shown, nullptr);
    form::Rect r = designed.rect;
    // Labels are as wide as their text.
    if (designed.kind == form::Kind::label)
      r.width = text_width(shown);
    EXPECT_EQ(place_of(shown), describe(r));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(shown, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  }
}

TEST_F(WindowTest, TheMemoWrapsAndTheListTakesAnyNumberOfEntries) {
  LONG memo = GetWindowLongW(window.Zawartosc, GWL_STYLE);
  EXPECT_EQ(memo & (WS_HSCROLL | WS_VSCROLL), 0);
  std::wstring line;
  for (int i = 0; i < 40; ++i)
    line += L"[NAZWA_PLIKU] ";
  SetWindowTextW(window.Zawartosc, line.c_str());
  EXPECT_GT(SendMessageW(window.Zawartosc, EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_EQ(window.template_text(), ansi(line));

  EXPECT_EQ(SendMessageW(window.Lista, LB_GETITEMHEIGHT, 0, 0), 13);
  std::string lines;
  for (int i = 0; i < 100000; ++i)
    lines.append("m").append(std::to_string(i)).append(".t3d\r\n");
  write_file(dir / "models.txt", lines);
  choose({dir / "models.txt"});
  EXPECT_EQ(shown_entries(), 100000u);
  EXPECT_EQ(window.models()[99999], "m99999");
  // One entry at a time can be selected.
  EXPECT_NE(SendMessageW(window.Lista, LB_SETCURSEL, 99999, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETCURSEL, 0, 0), 99999);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETSELCOUNT, 0, 0), LB_ERR);
  UpdateWindow(window.Lista);

  // A cancel keeps the list as it was, its selection included.
  choose({});
  EXPECT_EQ(shown_entries(), 100000u);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETCURSEL, 0, 0), 99999);
}

TEST_F(WindowTest, ResizingFollowsTheAnchors) {
  RECT r{0, 0, 457 + 120, 496 + 80};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window.Handle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window.Handle, GWL_EXSTYLE)));
  SetWindowPos(window.Handle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER);
  pump();
  EXPECT_EQ(place_of(window.Button2), "8,8 561x25");
  EXPECT_EQ(place_of(window.Lista), "8,56 561x97");
  EXPECT_EQ(place_of(window.Zawartosc), "8,192 561x289");
  EXPECT_EQ(place_of(window.Label2).substr(0, 6), "8,488 ");
  EXPECT_EQ(place_of(window.Edit1), "8,504 561x21");
  EXPECT_EQ(place_of(window.Button1), "8,528 561x25");
  EXPECT_EQ(place_of(window.Label3).substr(0, 8), "408,560 ");
  EXPECT_EQ(place_of(window.Label4).substr(0, 5), "8,40 ");
}

TEST_F(WindowTest, TheKeysMoveTheFocusAndNeverCloseTheWindow) {
  auto press = [&](UINT key) {
    MSG down{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    window.handle_message(down);
    MSG up{GetFocus(), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001), 0, {}};
    window.handle_message(up);
    pump();
  };
  const std::string memo = window.template_text();

  // Tab leaves the memo, as in a dialog box, and puts nothing in it.
  SetFocus(window.Zawartosc);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), window.Edit1);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), window.Button1);
  EXPECT_EQ(window.template_text(), memo);

  // Esc, which closes a dialog box, and Enter close nothing here.
  for (HWND control : {window.Zawartosc, window.Edit1}) {
    SetFocus(control);
    Report report = report_of([&] {
      press(VK_ESCAPE);
      press(VK_RETURN);
    });
    EXPECT_FALSE(report.shown);
    ASSERT_NE(window.Handle, nullptr);
    EXPECT_TRUE(IsWindowVisible(window.Handle));
  }
}

TEST_F(WindowTest, GeneratingAnEmptyListWritesAndShowsNothing) {
  Report report = report_of([&] { click(window.Button1); });
  EXPECT_FALSE(report.shown);
  EXPECT_TRUE(IsWindowEnabled(window.Button1));
  EXPECT_TRUE(IsWindowEnabled(window.Button2));
}

TEST_F(WindowTest, ChoosingAListFileAndGeneratingTwice) {
  write_file(dir / "models.txt", "a.t3d\r\nsub\\b.t3d\r\n");
  choose({dir / "models.txt"});
  EXPECT_EQ(window.models(), (kolvex::ModelList{"a", "sub\\b"}));
  EXPECT_EQ(shown_entries(), 2u);
  EXPECT_TRUE(ListFileMode);
  EXPECT_TRUE(choices.setup().owned);

  // The memo's text is read in the ANSI code page.
  SetWindowTextW(window.Zawartosc, L"x [NAZWA_PLIKU]\u00E9y\r\nz");
  std::string e_acute = ansi(L"\u00E9");
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    click(window.Button1);
    EXPECT_EQ(read_file(dir / "a.inc"), "x a" + e_acute + "y\r\nz\r\n");
    EXPECT_EQ(read_file(dir / "b.inc"), "x b" + e_acute + "y\r\nz\r\n");
    EXPECT_TRUE(ListFileMode);
  }

  // A cancel keeps the list; the next dialog starts on the chosen path.
  choose({});
  EXPECT_EQ(choices.setup().initial_file, dir / "models.txt");
  EXPECT_EQ(shown_entries(), 2u);
  EXPECT_TRUE(ListFileMode);

  // Models from the dialog go beside themselves.
  choose({dir.path(), "m.t3d", "n.T3D"});
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(shown_entries(), 2u);
  click(window.Button1);
  EXPECT_EQ(read_file(dir / "n.T3D.inc"), "x n.T3D" + e_acute + "y\r\nz\r\n");
  EXPECT_TRUE(exists(dir / "m.inc"));
}

TEST_F(WindowTest, AFailureIsReportedAndTheWindowGoesOn) {
  std::string missing = dir / "missing.txt";
  Report report = report_of([&] { choose({missing}); });
  ASSERT_TRUE(report.shown);
  EXPECT_EQ(report.title, "Kolvex");
  EXPECT_EQ(report.text, "Cannot open file \"" + missing + "\". " +
                             system_error_text(ERROR_FILE_NOT_FOUND) + ".");
  EXPECT_EQ(report.owner, window.Handle);
  EXPECT_EQ(report.buttons, 1);
  EXPECT_TRUE(report.ok_button);
  EXPECT_TRUE(report.error_icon);
  EXPECT_EQ(shown_entries(), 0u);
  EXPECT_TRUE(ListFileMode);
  ASSERT_NE(window.Handle, nullptr);
  EXPECT_TRUE(IsWindowEnabled(window.Handle));

  // A failure at the second model keeps the first file.
  choose({dir.path(), "a.t3d", "missing\\b.t3d", "c.t3d"});
  EXPECT_EQ(shown_entries(), 3u);
  report = report_of([&] { click(window.Button1); });
  EXPECT_EQ(report.text, "Cannot create file \"" + dir / "missing/b.inc" + "\". " +
                             system_error_text(ERROR_PATH_NOT_FOUND) + ".");
  EXPECT_TRUE(exists(dir / "a.inc"));
  EXPECT_FALSE(exists(dir / "c.inc"));
  EXPECT_TRUE(IsWindowEnabled(window.Button1) && IsWindowEnabled(window.Button2));
}

TEST_F(WindowTest, AListLineNamesItsFileByteForByte) {
  write_file(dir / "models.txt", "caf\xE9.t3d\nx\n");
  choose({dir / "models.txt"});
  EXPECT_EQ(window.models(), (kolvex::ModelList{"caf\xE9", "x"}));

  // The list shows the entry's bytes in the ANSI code page, in the list's font.
  SendMessageW(window.Lista, LB_SETCURSEL, 1, 0);
  const int row = static_cast<int>(SendMessageW(window.Lista, LB_GETITEMHEIGHT, 0, 0));
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  Picture list(window.Lista);
  Picture expected(200, row);
  HGDIOBJ font = SelectObject(
      expected.dc(), reinterpret_cast<HFONT>(SendMessageW(window.Lista, WM_GETFONT, 0, 0)));
  RECT band{0, 0, 200, row};
  FillRect(expected.dc(), &band, GetSysColorBrush(COLOR_WINDOW));
  SetBkColor(expected.dc(), paper);
  SetTextColor(expected.dc(), GetSysColor(COLOR_WINDOWTEXT));
  std::wstring shown = L"caf" + std::wstring(1, ansi_char(0xE9));
  TextOutW(expected.dc(), 4, 0, shown.c_str(), static_cast<int>(shown.size()));
  SelectObject(expected.dc(), font);
  EXPECT_EQ(list.ink(0, row, paper), expected.ink(0, row, paper));
  // The selected entry stands out.
  EXPECT_EQ(list.at(1, row + row / 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(list.at(1, row / 2), paper);

  SetWindowTextA(window.Zawartosc, "[NAZWA_PLIKU]");
  click(window.Button1);
  EXPECT_EQ(read_file(dir / "caf\xE9.inc"), "caf\xE9\r\n");
}

TEST_F(WindowTest, CancellingTheProgressKeepsWhatWasWritten) {
  std::vector<std::string> models{dir.path()};
  for (int i = 0; i < 50; ++i)
    models.push_back(std::to_string(i) + ".t3d");
  choose(models);
  window.set_progress_pacing({0, 0});

  bool labelled = false, buttons_disabled = false, window_disabled = false, waiting = false;
  SentMessages watch([&](const CWPSTRUCT &sent) {
    if (sent.message != WM_SETTEXT || !sent.lParam ||
        std::wstring_view(reinterpret_cast<const wchar_t *>(sent.lParam)) != L"3 / 50")
      return;
    HWND progress = GetParent(sent.hwnd);
    labelled =
        FindWindowExW(progress, nullptr, L"Static", wide(form::progress_text).c_str()) != nullptr;
    buttons_disabled = !IsWindowEnabled(window.Button1) && !IsWindowEnabled(window.Button2);
    window_disabled = !IsWindowEnabled(window.Handle);
    waiting = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
    // Neither closing the window nor choosing again can cut into the run.
    PostMessageW(window.Handle, WM_CLOSE, 0, 0);
    PostMessageW(window.Button2, BM_CLICK, 0, 0);
    PostMessageW(FindWindowExW(progress, nullptr, L"Button", wide(form::cancel_text).c_str()),
                 BM_CLICK, 0, 0);
  });
  Report report = report_of([&] { click(window.Button1); });

  EXPECT_FALSE(report.shown);
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(buttons_disabled);
  EXPECT_TRUE(window_disabled);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(exists(dir / "0.inc"));
  EXPECT_TRUE(exists(dir / "2.inc"));
  EXPECT_FALSE(exists(dir / "4.inc"));
  EXPECT_FALSE(exists(dir / "49.inc"));
  ASSERT_NE(window.Handle, nullptr);
  EXPECT_EQ(choices.times_shown(), 1);
  // The progress window is gone and the form takes input again.
  EXPECT_EQ(GetWindow(window.Handle, GW_ENABLEDPOPUP), nullptr);
  EXPECT_TRUE(IsWindowEnabled(window.Handle));
  EXPECT_TRUE(IsWindowEnabled(window.Button1));
  EXPECT_NE(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
}

TEST_F(WindowTest, TheSystemsDialogChoosesFilesByTheirNames) {
  write_file(dir / "a.t3d", "");
  write_file(dir / "b.t3d", "");
  choose({dir / "a.t3d"});
  window.OpenDialog.set_runner({});

  // Types both names into the dialog's file name box and accepts.
  std::atomic<bool> done = false;
  std::thread user([&] {
    for (; !done; Sleep(5)) {
      HWND dialog = nullptr;
      while ((dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr)))
        if (GetWindow(dialog, GW_OWNER) == window.Handle && IsWindowVisible(dialog))
          break;
      HWND name = dialog ? GetDlgItem(dialog, cmb13) : nullptr;
      if (!name)
        continue;
      SetWindowTextA(name, "\"b.t3d\" \"a.t3d\"");
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      return;
    }
  });
  click(window.Button2);
  done = true;
  user.join();

  EXPECT_EQ(window.models(), (kolvex::ModelList{dir / "b.t3d", dir / "a.t3d"}));
  EXPECT_EQ(window.session().chosen_path(), dir / "b.t3d");
  EXPECT_EQ(shown_entries(), 2u);
  EXPECT_FALSE(ListFileMode);
}

} // namespace
