// What only the native window has, with real controls and real files, under
// Windows or Wine; what both windows do is in ui/testing/window_scenarios.cc.
#include "ui/win32/tform1.h"

#include "host/testing/test_support.h"
#include "ui/form.h"
#include "ui/win32/test_window.h"

#include <gtest/gtest.h>

#include <dlgs.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

namespace form = kolvex::ui;
using namespace kolvex::ui::win32::testing;
using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

// The dialog's settings and its reading of the answer are checked without opening a system dialog:
// execute() calls the scripted runner, which records what it was given and returns the next queued
// answer, or a cancel when none is queued.
TEST(OpenDialog, IsSetUpAsDesignedAndStartsOnTheGivenName) {
  ScriptedChoices choices;
  TOpenDialog dialog;
  // std::ref hands over the object itself, so answers queued later with next() reach the dialog,
  // and setup() shows what the dialog passed.
  dialog.set_runner(std::ref(choices));

  // A cancel, or a dialog that fails, chooses nothing.
  EXPECT_EQ(dialog.execute(""), std::vector<std::string>{});
  // A reference, not a copy: the checks of initial_file further down read what the latest
  // execute() recorded.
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
  // The starting name has 31 characters and the answer 10, so anything left of the old name behind
  // the answer would show in the result.
  EXPECT_EQ(dialog.execute("C:\\scenery\\lists\\all models.txt"),
            std::vector<std::string>{"C:\\m\\a.t3d"});
  EXPECT_EQ(setup.initial_file, "C:\\scenery\\lists\\all models.txt");

  // With several parts the first is the folder and the rest are names in it. The result keeps the
  // order given, b before a, and "c" gains no extension.
  choices.next({"C:\\m", "b.t3d", "a.t3d", "c"});
  EXPECT_EQ(dialog.execute("C:\\m\\a.t3d"),
            (std::vector<std::string>{"C:\\m\\b.t3d", "C:\\m\\a.t3d", "C:\\m\\c"}));

  // Names come whole, in UTF-8, whatever the code page holds.
  const std::string folder = "C:\\\xE6\xB5\x8B\xE8\xAF\x95", lawka = "\xC5\x82"
                                                                     "awka.t3d";
  choices.next({folder, lawka, "a.t3d"});
  EXPECT_EQ(dialog.execute(folder + "\\" + lawka),
            (std::vector<std::string>{folder + "\\" + lawka, folder + "\\a.t3d"}));
  EXPECT_EQ(setup.initial_file, folder + "\\" + lawka);
  // A single file comes as one full path, with no separate folder part, and must not be taken for
  // a folder.
  choices.next({folder + "\\" + lawka});
  EXPECT_EQ(dialog.execute(""), std::vector<std::string>{folder + "\\" + lawka});
}

// A dialog that fails is never a cancel: the window says why, and a choice
// too large for the buffer says what does it.
TEST(OpenDialog, AFailureIsSaidAndOnlyACancelIsNothing) {
  // An error with a known name is reported by that name and its number in four hex digits; an
  // unknown one, such as 0x4321, by the number alone. The full buffer has a text of its own that
  // says what to do instead.
  const struct {
    DWORD code;
    std::string text; // "" for a cancel
  } cases[] = {
      {0, ""},
      {FNERR_BUFFERTOOSMALL,
       "Wybrano zbyt wiele plików naraz: okno wyboru nie może ich podać. Upuść folder z modelami "
       "na okno albo wybierz „Generuj pliki .inc” z menu folderu w Eksploratorze"},
      {CDERR_MEMALLOCFAILURE, "Okno wyboru plików zawiodło (CDERR_MEMALLOCFAILURE, 0x0009)"},
      {FNERR_INVALIDFILENAME, "Okno wyboru plików zawiodło (FNERR_INVALIDFILENAME, 0x3002)"},
      {0x4321, "Okno wyboru plików zawiodło (0x4321)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    TOpenDialog dialog;
    // The runner returns false for a cancel and a failure alike; only the code from the second
    // function tells them apart, 0 being a cancel.
    dialog.set_runner([](OPENFILENAMEW &) { return false; }, [&] { return c.code; });
    if (c.text.empty())
      EXPECT_EQ(dialog.execute("C:\\m\\a.t3d"), std::vector<std::string>{});
    else
      EXPECT_EQ(kolvex::testing::message_of([&] { dialog.execute("C:\\m\\a.t3d"); }), c.text);
  }
}

// Gives each test a shown window whose file dialog is scripted. Members are made in the order
// declared and destroyed in reverse, so the folder outlasts the window, and all three exist before
// the constructor body uses them.
class WindowTest : public ::testing::Test {
protected:
  WindowTest() {
    ShowWindow(window.Handle, SW_SHOW);
    // Handles the messages that showing the window leaves in the queue, so that a test starts from
    // a settled window.
    pump();
    window.OpenDialog.set_runner(std::ref(choices));
  }

  // Goes the way a user does, through the button, so the session, the dialog and the list all take
  // part. An empty answer is a cancel, one part a full path, and more parts a folder and its
  // names.
  void choose(ScriptedChoices::Answer answer) {
    choices.next(std::move(answer));
    click(window.Button2);
  }

  // Asks the control, not the session: the count is the one show_models() set with LB_SETCOUNT.
  size_t shown_entries() const {
    return static_cast<size_t>(SendMessageW(window.Lista, LB_GETCOUNT, 0, 0));
  }

  TempDir dir;
  TForm1 window;
  ScriptedChoices choices;
};

TEST_F(WindowTest, IsCentredWithItsIconColourAndFont) {
  RECT frame, desktop;
  GetWindowRect(window.Handle, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  // The sum of opposite edges is twice the centre. The constructor halves both the work area and
  // the window's size in whole pixels, so the sums may differ by one: edges adding to 1025 give
  // centre 512, and a window 500 wide then runs from 262 to 762, adding to 1024.
  EXPECT_LE(std::abs((frame.left + frame.right) - (desktop.left + desktop.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (desktop.top + desktop.bottom)), 1);
  // Windows takes a system colour as a class background when it is given as the colour's index
  // plus one.
  EXPECT_EQ(GetClassLongPtrW(window.Handle, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongPtrW(window.Handle, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrW(window.Handle, GCLP_HICONSM), 0);

  for (HWND control : {window.Zawartosc, window.Label1, window.Edit1, window.Label2, window.Button1,
                       window.Button2, window.Label3, window.Label4, window.Lista}) {
    SCOPED_TRACE(GetDlgCtrlID(control));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    // A negative height is that of the characters without their internal leading. The font is made
    // for the window's DPI, so this figure, like the entry height of 13 in the next test, holds
    // only at the designed DPI.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  }
  // Labels are as wide as their text.
  for (HWND label : {window.Label1, window.Label2, window.Label3, window.Label4}) {
    RECT r;
    GetWindowRect(label, &r);
    // Measures the text afresh, to compare with the width that scale_contents() stored and
    // place_controls() applied in place of the designed one.
    EXPECT_EQ(r.right - r.left, text_width(label));
  }
}

TEST_F(WindowTest, TheMemoWrapsAndTheListTakesAnyNumberOfEntries) {
  LONG memo = GetWindowLongW(window.Zawartosc, GWL_STYLE);
  EXPECT_EQ(memo & (WS_HSCROLL | WS_VSCROLL), 0);
  std::wstring line;
  // 40 times 14 characters make 560 with no line break among them, so a line count above 1 can
  // come from wrapping alone. The text read back must not contain the wraps.
  for (int i = 0; i < 40; ++i)
    line += L"[NAZWA_PLIKU] ";
  SetWindowTextW(window.Zawartosc, line.c_str());
  EXPECT_GT(SendMessageW(window.Zawartosc, EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_EQ(window.template_text(), kolvex::from_wide(line));

  EXPECT_EQ(SendMessageW(window.Lista, LB_GETITEMHEIGHT, 0, 0), 13);
  std::string lines;
  for (int i = 0; i < 100000; ++i)
    lines.append("m").append(std::to_string(i)).append(".t3d\r\n");
  // A chosen .txt is read as a list of models, and each entry loses its extension: the last line,
  // m99999.t3d, becomes entry 99999, "m99999".
  write_file(dir / "models.txt", lines);
  choose({dir / "models.txt"});
  EXPECT_EQ(shown_entries(), 100000u);
  EXPECT_EQ(window.models()[99999], "m99999");
  // One entry at a time can be selected.
  EXPECT_NE(SendMessageW(window.Lista, LB_SETCURSEL, 99999, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETCURSEL, 0, 0), 99999);
  // LB_GETSELCOUNT answers LB_ERR for a single-selection list box, which is what tells the two
  // kinds apart here.
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETSELCOUNT, 0, 0), LB_ERR);
  UpdateWindow(window.Lista);

  // A cancel keeps the list as it was, its selection included.
  choose({});
  // show_models() resets the list and with it the selection, so a selection that survives shows
  // that the cancel never got that far.
  EXPECT_EQ(shown_entries(), 100000u);
  EXPECT_EQ(SendMessageW(window.Lista, LB_GETCURSEL, 0, 0), 99999);
}

TEST_F(WindowTest, TheKeysMoveTheFocusAndNeverCloseTheWindow) {
  // Passes hand-made messages through handle_message(), because the dialog keys act there, before
  // dispatch; a message sent straight to the control would miss them. The focus is asked for again
  // before the key goes up, as the press may have moved it.
  auto press = [&](UINT key) {
    MSG down{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    window.handle_message(down);
    // The low bits are a repeat count of 1; the two top bits say that the key was down and is now
    // being released.
    MSG up{GetFocus(), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001), 0, {}};
    window.handle_message(up);
    pump();
  };
  const std::string memo = window.template_text();

  // Tab leaves the memo, as in a dialog box, and puts nothing in it.
  SetFocus(window.Zawartosc);
  press(VK_TAB);
  // The label made between the two is passed over, since labels have no WS_TABSTOP.
  EXPECT_EQ(GetFocus(), window.Edit1);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), window.Button1);
  EXPECT_EQ(window.template_text(), memo);

  // Esc, which closes a dialog box, and Enter close nothing here.
  for (HWND control : {window.Zawartosc, window.Edit1}) {
    SetFocus(control);
    // In the memo, memo_keys() swallows Esc and Enter is typed as a line break. In Edit1 both keys
    // reach the window as commands, and handle() presses a button on Enter only if that button has
    // the focus, so no run starts and nothing is reported.
    BoxSeen report = report_of([&] {
      press(VK_ESCAPE);
      press(VK_RETURN);
    });
    EXPECT_FALSE(report.shown);
    ASSERT_NE(window.Handle, nullptr);
    EXPECT_TRUE(IsWindowVisible(window.Handle));
  }
}

TEST_F(WindowTest, TheMemoIsReadInTheAnsiCodePage) {
  choose({dir / "a.t3d"});
  SetWindowTextW(window.Zawartosc, L"x [NAZWA_PLIKU]\u00E9y\r\nz");
  click(window.Button1);
  // The model file itself was never written: a run needs only its path. The placeholder becomes
  // the name without its extension, and the last line gains the line break that the memo lacks.
  EXPECT_EQ(read_file(dir / "a.inc"), "x a" + ansi(L"\u00E9") + "y\r\nz\r\n");
}

// Under Wine in code pages 1250 and 1252: nothing is mapped to a look-alike.
TEST_F(WindowTest, CodePageTheTemplateAndTheModelsOutsideIt) {
  const UINT code_page = GetACP();
  // Where the variable is set, a run in another code page fails here instead of quietly passing
  // over the branches below.
  if (const char *wanted = std::getenv("KOLVEX_CODE_PAGE")) {
    EXPECT_EQ(code_page, static_cast<UINT>(std::atoi(wanted)));
  }
  const std::string lawka = "\xC5\x82"
                            "awka";
  write_file(dir / (lawka + ".t3d"), "");
  choose({dir.path(), "a.t3d", "b.t3d"});
  // Code page 1250 has the two Polish letters and the euro sign, but neither 1250 nor 1252 has the
  // two Chinese characters, so the template is refused in both.
  SetWindowTextW(window.Zawartosc, L"[NAZWA_PLIKU] \u0142 \u017C \u6D4B\u8BD5 \u20AC");
  BoxSeen report = report_of([&] { click(window.Button1); });
  // The reason in the user's language, which the 1250 run's Polish locale
  // makes Polish; the frame stays.
  EXPECT_EQ(report.text,
            "Cannot create file \"" + dir / "a.inc" + "\". " +
                (code_page == 1250 ? "Szablon zawiera znak, którego nie ma w stronie kodowej 1250."
                                   : "The template holds a character that code page " +
                                         std::to_string(code_page) + " cannot hold."));
  // The refused template must not leave an empty or partial file behind.
  EXPECT_FALSE(exists(dir / "a.inc"));

  SetWindowTextW(window.Zawartosc, L"[NAZWA_PLIKU] \u0142 \u017C \u20AC");
  choose({dir / (lawka + ".t3d")});
  if (code_page == 1250) {
    click(window.Button1);
    // In code page 1250 the bytes B3, BF and 80 are the two Polish letters and the euro sign; the
    // first B3 comes from the model's name.
    EXPECT_EQ(read_file(dir / (lawka + ".inc")), "\xB3"
                                                 "awka \xB3 \xBF \x80\r\n");
  } else if (code_page == 1252) {
    // Here both the template and the name hold characters outside 1252, and the template is the
    // one reported.
    report = report_of([&] { click(window.Button1); });
    EXPECT_EQ(report.text, "Cannot create file \"" + dir / (lawka + ".inc") +
                               "\". The template holds a character that code page 1252 cannot "
                               "hold.");
    // Code page 1252 has the euro sign, so the template now passes, and the name that replaces the
    // placeholder is what cannot be written.
    SetWindowTextW(window.Zawartosc, L"[NAZWA_PLIKU] \u20AC");
    report = report_of([&] { click(window.Button1); });
    EXPECT_EQ(report.text, "Cannot create file \"" + dir / (lawka + ".inc") +
                               "\". The name holds a character that code page 1252 cannot hold.");
    EXPECT_FALSE(exists(dir / (lawka + ".inc")));
    // A look-alike conversion would turn the first letter into a plain l and write this file
    // instead.
    EXPECT_FALSE(exists(dir / "lawka.inc"));
  }
}

TEST_F(WindowTest, TheReportIsOwnedByTheWindow) {
  BoxSeen report = report_of([&] { choose({dir / "missing.txt"}); });
  EXPECT_EQ(report.owner, window.Handle);
  EXPECT_TRUE(report.ok_button);
  ASSERT_NE(window.Handle, nullptr);
  // A modal box disables its owner while it shows, so the window must be enabled again afterwards.
  EXPECT_TRUE(IsWindowEnabled(window.Handle));
}

TEST_F(WindowTest, ALongPathInAReportWrapsAndShowsWhole) {
  // Folders that wrap after their backslashes, and a name wider than the screen.
  std::string missing = dir.path();
  for (int i = 0; i < 6; ++i)
    missing += "\\AFolderWithALongerName" + std::to_string(i);
  // wrapped() breaks after the last backslash, then counts afresh: 59 letters and the first half
  // of the emoji make 60, so the second half is the 61st character and forces the next break. That
  // break must step back to stand before the pair.
  missing += "\\" + std::string(59, 'y') + "\xF0\x9F\x98\x80" + std::string(150, 'x') + ".txt";
  std::atomic<bool> done = false;
  RECT text_place{}, needed{};
  std::wstring shown;
  // choose() does not return while the message box is up, so a second thread has to measure the
  // box and close it. Setting `done` ends that thread if no box ever appears, and the results are
  // read only after join().
  std::thread watcher([&] {
    for (; !done; Sleep(5)) {
      HWND box = FindWindowA("#32770", "Kolvex");
      if (!box || !IsWindowVisible(box))
        continue;
      HWND text = GetDlgItem(box, 0xFFFF);
      shown = text_of(text);
      GetClientRect(text, &text_place);
      // What the text needs, wrapped as the box's static text wraps it.
      HDC dc = GetDC(text);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
      needed = text_place;
      // DT_CALCRECT draws nothing and measures within the given width; it widens the rectangle
      // only for a word that does not fit, so a result wider than the control means text cut off
      // at its edge.
      DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &needed,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(text, dc);
      PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      return;
    }
  });
  choose({missing});
  done = true;
  watcher.join();
  RECT screen;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  EXPECT_LE(text_place.right, screen.right - screen.left);
  EXPECT_LE(needed.right - needed.left, text_place.right) << kolvex::from_wide(shown);
  EXPECT_LE(needed.bottom - needed.top, text_place.bottom) << kolvex::from_wide(shown);
  // A break right after a high surrogate would have split the emoji.
  for (size_t at = shown.find(L'\n'); at != shown.npos; at = shown.find(L'\n', at + 1))
    EXPECT_FALSE(IS_HIGH_SURROGATE(shown[at - 1])) << at;
  // With the breaks taken out, the message must be the full one: the name was wrapped, not
  // shortened. The error is a missing path, not a missing file, because the folders do not exist
  // either.
  EXPECT_EQ(kolvex::from_wide(unwrapped(shown)),
            "Cannot open file \"" + missing + "\". " +
                kolvex::system_error_text(ERROR_PATH_NOT_FOUND) + ".");
}

TEST_F(WindowTest, TheListShowsEntriesInTheAnsiCodePage) {
  write_file(dir / "models.txt", "caf\xE9.t3d\nx\n");
  choose({dir / "models.txt"});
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
  // The letter is worked out from the byte, since which one 0xE9 stands for depends on the code
  // page.
  std::wstring shown = L"caf" + std::wstring(1, ansi_char(0xE9));
  TextOutW(expected.dc(), 4, 0, shown.c_str(), static_cast<int>(shown.size()));
  SelectObject(expected.dc(), font);
  EXPECT_EQ(list.ink(0, row, paper), expected.ink(0, row, paper));
  // The selected entry stands out.
  EXPECT_EQ(list.at(1, row + row / 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(list.at(1, row / 2), paper);
}

TEST_F(WindowTest, ARunHoldsTheWindowUntilItEnds) {
  std::vector<std::string> models{dir.path()};
  for (int i = 0; i < 50; ++i)
    models.push_back(std::to_string(i) + ".t3d");
  choose(models);
  window.set_progress_pacing({0, 0});

  bool buttons_disabled = false, window_disabled = false, waiting = false;
  bool seen = false; // the summary shows the count again
  // Looks in on the run at a known point: the callback sees the text "3 / 50" being sent to the
  // progress window's count, while the run is still inside show_progress().
  SentMessages watch([&](const CWPSTRUCT &sent) {
    if (seen || sent.message != WM_SETTEXT || !sent.lParam ||
        std::wstring_view(reinterpret_cast<const wchar_t *>(sent.lParam)) != L"3 / 50")
      return;
    seen = true;
    HWND progress = GetParent(sent.hwnd);
    buttons_disabled = !IsWindowEnabled(window.Button1) && !IsWindowEnabled(window.Button2);
    window_disabled = !IsWindowEnabled(window.Handle);
    waiting = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
    // Neither closing the window nor choosing again can cut into the run.
    PostMessageW(window.Handle, WM_CLOSE, 0, 0);
    PostMessageW(window.Button2, BM_CLICK, 0, 0);
    // The first click cancels; the run stops reading messages there, and the
    // second closes the summary.
    HWND cancel = FindWindowExW(progress, nullptr, L"Button", wide(form::cancel_text).c_str());
    PostMessageW(cancel, BM_CLICK, 0, 0);
    PostMessageW(cancel, BM_CLICK, 0, 0);
  });
  click(window.Button1);

  EXPECT_TRUE(buttons_disabled);
  EXPECT_TRUE(window_disabled);
  EXPECT_TRUE(waiting);
  // Models are numbered from 0, so a count of 3 covers 0 to 2. The check is on 4.inc and claims
  // nothing about 3.inc, the next in line.
  EXPECT_FALSE(exists(dir / "4.inc"));
  ASSERT_NE(window.Handle, nullptr);
  // The one showing is the choice made before the run; the click posted to Button2 opened no
  // dialog.
  EXPECT_EQ(choices.times_shown(), 1);
  EXPECT_TRUE(IsWindowEnabled(window.Handle));
  EXPECT_NE(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
}

TEST_F(WindowTest, TheSystemsDialogChoosesFilesByTheirNames) {
  write_file(dir / "a.t3d", "");
  write_file(dir / "b.t3d", "");
  choose({dir / "a.t3d"});
  // With an empty runner the dialog goes back to the system's own.
  window.OpenDialog.set_runner({});

  // Types both names into the dialog's file name box and accepts.
  std::atomic<bool> done = false;
  std::thread user([&] {
    for (; !done; Sleep(5)) {
      HWND dialog = nullptr;
      // Other dialogs share this class name, so the search goes on until it finds a visible one
      // owned by this window, or runs out and leaves null for another try.
      while ((dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr)))
        if (GetWindow(dialog, GW_OWNER) == window.Handle && IsWindowVisible(dialog))
          break;
      HWND name = dialog ? GetDlgItem(dialog, cmb13) : nullptr;
      if (!name)
        continue;
      // The names are quoted and typed out of alphabetical order: the models must keep the typed
      // order, and the first of them becomes the chosen path.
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

// The system's dialog, given more names than its buffer holds: the window
// says so, and keeps its choice. Windows fails such a choice; Wine gives the
// names that fit, and the window takes a full buffer for a cut one.
TEST_F(WindowTest, AChoiceTooLargeForTheDialogIsSaidNotSilent) {
  write_file(dir / "a.t3d", "");
  choose({dir / "a.t3d"});
  window.OpenDialog.set_runner({});
  // 6,000 names of 13 characters, quoted: more than the buffer's 65,519.
  std::wstring typed;
  // Together they make 78,000 characters.
  for (int i = 0; i < 6000; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"\"m%05d.t3d\" ", i);
    typed += name;
  }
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
      SendMessageW(name, CB_LIMITTEXT, 0, 0);
      HWND edit = FindWindowExW(name, nullptr, L"Edit", nullptr);
      if (edit)
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
      SetWindowTextW(edit ? edit : name, typed.c_str());
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      return;
    }
  });
  BoxSeen report = report_of([&] { click(window.Button2); });
  done = true;
  user.join();
  ASSERT_TRUE(report.shown);
  // rfind() from position 0 can match only at the start, so this checks that the report begins
  // with these words.
  EXPECT_EQ(report.text.rfind("Wybrano zbyt wiele plików naraz", 0), 0u) << report.text;
  EXPECT_EQ(window.models(), kolvex::ModelList{dir / "a.t3d"});
}

// A Unix path as Wine's programs see it, and back.
std::string windows_path_of(const std::string &unix_path) {
  // Wine shows the Unix root as drive Z:, so /tmp/a becomes Z:\tmp\a.
  std::string path = "Z:" + unix_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string unix_path_of(const std::string &windows_path) {
  using Convert = char *(CDECL *)(LPCWSTR);
  // The function is exported by Wine alone; on Windows the lookup gives null and the result is an
  // empty string. The cast goes by way of a plain function pointer because the two function types
  // differ.
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (!convert)
    return "";
  char *path = convert(wide(windows_path).c_str());
  std::string result = path ? path : "";
  // Wine allocates the path on the process heap and leaves it to the caller to free, which must
  // come after the copy into `result`.
  HeapFree(GetProcessHeap(), 0, path);
  return result;
}

TEST_F(WindowTest, FilesDraggedFromAnXProgramAreChosen) {
  // Wine takes drops through the X drag-and-drop protocol; the tests of the
  // Windows build give this program to drag with.
  char source[MAX_PATH] = "";
  if (!GetEnvironmentVariableA("KOLVEX_XDND_DROP", source, sizeof source))
    GTEST_SKIP() << "KOLVEX_XDND_DROP names no program that drags files over X";
  write_file(dir / "models.txt", "a.t3d\nsub\\b.t3d\n");
  std::string command = "\"";
  command.append(windows_path_of(source))
      .append("\" Kolvex \"")
      .append(unix_path_of(dir / "models.txt"))
      .append("\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  // Neither handle is needed: the test waits for the window's models to change, not for the
  // program to end.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // At most 2,000 turns of up to 10 ms each. The pump in each turn is what lets the drop reach the
  // window, as it arrives through this thread's messages.
  for (int waited = 0; window.models().empty() && waited < 20000; waited += 10) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    pump();
  }
  EXPECT_EQ(window.models(), (kolvex::ModelList{"a", "sub\\b"}));
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(window.session().chosen_path(), dir / "models.txt");
}

} // namespace
