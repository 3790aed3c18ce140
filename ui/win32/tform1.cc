#include "ui/win32/tform1.h"
#include "core/encoding.h"

#include "host/windows/wide.h"

#include "ui/box_text.h"
#include "ui/form.h"
#include "ui/win32/native.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

namespace {

namespace form = kolvex::ui;
using kolvex::to_wide;

constexpr wchar_t form_class_name[] = L"TForm1";
// Clear of IDOK and IDCANCEL, which the dialog keys send for Enter and Esc.
constexpr int first_control_id = 100;
// The height of a list entry, in designed pixels.
constexpr int entry_height = 13;

// Under the dialog keys a multi-line edit closes its parent on Esc, as it
// would close a dialog box; the main window stays.
LRESULT CALLBACK memo_keys(HWND memo, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                           DWORD_PTR) {
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE)
    return 0;
  return DefSubclassProc(memo, message, wparam, lparam);
}

// A message box's text with a line break in each run of more than 60
// characters that holds no space, after its last slash or backslash where it
// has one: MessageBoxW wraps at spaces alone, and would widen past the screen
// for a long path.
std::wstring wrapped(const std::wstring &text) {
  constexpr size_t longest = 60;
  std::wstring out;
  size_t run = 0, after_separator = std::wstring::npos;
  for (wchar_t c : text) {
    out += c;
    if (c == L' ' || c == L'\n') {
      run = 0;
      after_separator = std::wstring::npos;
      continue;
    }
    if (c == L'\\' || c == L'/')
      after_separator = out.size();
    if (++run <= longest)
      continue;
    size_t at = after_separator != std::wstring::npos ? after_separator : out.size() - 1;
    if (at == out.size() - 1 && IS_LOW_SURROGATE(c))
      --at; // never inside a surrogate pair
    out.insert(at, 1, L'\n');
    run = out.size() - at - 1;
    after_separator = std::wstring::npos;
  }
  return out;
}

// The whole text of the message box on show, for Ctrl+C: the box shows a
// long name shortened, and copies what it shows.
thread_local const std::wstring *box_text = nullptr;

// Puts `text` on the clipboard as a Windows message box copies itself: its
// title, its text and its button between dashed lines.
void copy_box(HWND box, const std::wstring &text) {
  const std::wstring line = L"---------------------------\r\n";
  const std::wstring copy = line + to_wide(form::application_title) + L"\r\n" + line + text +
                            L"\r\n" + line + L"OK\r\n" + line;
  if (!OpenClipboard(box))
    return;
  EmptyClipboard();
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (copy.size() + 1) * sizeof(wchar_t))) {
    std::copy_n(copy.c_str(), copy.size() + 1, static_cast<wchar_t *>(GlobalLock(block)));
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block))
      GlobalFree(block);
  }
  CloseClipboard();
}

// Ctrl+C or Ctrl+Insert in the message box, which its own loop shows this
// hook before it handles them.
LRESULT CALLBACK box_keys(int code, WPARAM wparam, LPARAM lparam) {
  const MSG &message = *reinterpret_cast<const MSG *>(lparam);
  if (code == MSGF_DIALOGBOX && box_text && message.message == WM_KEYDOWN &&
      (message.wParam == 'C' || message.wParam == VK_INSERT) && GetKeyState(VK_CONTROL) < 0) {
    copy_box(GetAncestor(message.hwnd, GA_ROOT), *box_text);
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Writes a report to standard error where there is one: whole, to a console,
// or in the ANSI code page to a file or a pipe, as kolvex-cli writes.
void tell_standard_error(const std::wstring &text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (!error || error == INVALID_HANDLE_VALUE || GetFileType(error) == FILE_TYPE_UNKNOWN)
    return;
  const std::wstring line = L"kolvex: " + text + L"\r\n";
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(error, &mode)) {
    WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const std::string bytes = kolvex::to_code_page(line, GetACP());
  WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Whether a message box of `text`, as wrapped(), fits the work area of the
// monitor of `window`: its icon, button and margins take about 120 designed
// pixels, and each line 13.
bool box_fits(const std::wstring &text, HWND window, UINT dpi) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const int room = monitor.rcWork.bottom - monitor.rcWork.top;
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), L'\n'));
  return form::scaled(120 + 13 * lines, static_cast<int>(dpi)) <= room;
}

} // namespace

TForm1::TForm1()
    : file_system_(kolvex::host_language()),
      session_(*this, OpenDialog, file_system_, kolvex::host_rules()) {
  kolvex::ui::win32::register_class(form_class_name, window_procedure);

  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT desktop;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  const POINT centre{(desktop.left + desktop.right) / 2, (desktop.top + desktop.bottom) / 2};
  // The window procedure sets Handle as the window is made. Its DPI is that of
  // the monitor it stands on, known once it stands there: it takes its size after.
  CreateWindowExW(0, form_class_name, to_wide(form::form_caption).c_str(), style, centre.x,
                  centre.y, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  dpi_ = kolvex::ui::win32::dpi_of(Handle);
  const form::Size client = form::scaled(form::designed_client_size, static_cast<int>(dpi_));
  SIZE size = kolvex::ui::win32::window_size({client.width, client.height}, style, 0, dpi_);
  SetWindowPos(Handle, nullptr, centre.x - size.cx / 2, centre.y - size.cy / 2, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  OpenDialog.set_owner(Handle);
  // Files dropped from a file manager are a choice of them.
  DragAcceptFiles(Handle, TRUE);
  create_controls();
  place_controls();
  // Given the focus when the window is first activated.
  focused_ = Zawartosc;
}

TForm1::~TForm1() {
  if (Handle)
    DestroyWindow(Handle);
  DeleteObject(font_);
}

void TForm1::create_controls() {
  const std::pair<std::string_view, HWND *> fields[] = {
      {"Zawartosc", &Zawartosc}, {"Label1", &Label1},   {"Edit1", &Edit1},
      {"Label2", &Label2},       {"Button1", &Button1}, {"Button2", &Button2},
      {"Label3", &Label3},       {"Label4", &Label4},   {"Lista", &Lista}};

  // The dialog keys move the focus in the order the controls were made, and
  // screen readers name a control by the label made just before it.
  const auto &controls = form::form_controls;
  for (size_t i : form::creation_order()) {
    const form::Control &control = controls[i];
    const wchar_t *kind = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP, ex_style = WS_EX_CLIENTEDGE;
    switch (control.kind) {
    case form::Kind::button:
      style |= BS_PUSHBUTTON;
      ex_style = 0;
      break;
    case form::Kind::label:
      kind = L"STATIC";
      style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
      ex_style = 0;
      break;
    case form::Kind::list:
      // Drawn from the model list itself, so that any number shows at once.
      kind = L"LISTBOX";
      style |= WS_VSCROLL | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
      break;
    case form::Kind::memo:
      kind = L"EDIT";
      style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      break;
    case form::Kind::edit:
      kind = L"EDIT";
      style |= ES_AUTOHSCROLL;
      break;
    }
    form::Rect r = form::scaled(control.rect, static_cast<int>(dpi_));
    HWND window = CreateWindowExW(
        ex_style, kind, to_wide(control.text).c_str(), style, r.left, r.top, r.width, r.height,
        Handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_control_id + i)),
        GetModuleHandleW(nullptr), nullptr);
    auto field = std::find_if(std::begin(fields), std::end(fields),
                              [&](const auto &f) { return f.first == control.name; });
    *field->second = window;
  }

  std::string_view built_in = kolvex::built_in_template;
  built_in.remove_suffix(2); // six lines, no seventh empty one
  SetWindowTextW(Zawartosc, to_wide(built_in).c_str());
  SendMessageW(Zawartosc, EM_SETLIMITTEXT, 0, 0);
  SetWindowSubclass(Zawartosc, memo_keys, 0, 0);
  scale_contents(dpi_);
}

void TForm1::scale_contents(UINT dpi) {
  dpi_ = dpi;
  HFONT old_font = std::exchange(font_, kolvex::ui::win32::form_font(dpi));
  HDC dc = GetDC(Handle);
  HGDIOBJ dc_font = SelectObject(dc, font_);
  label_widths_.assign(form::form_controls.size(), 0);
  for (size_t i = 0; i < form::form_controls.size(); ++i) {
    HWND control = GetDlgItem(Handle, first_control_id + static_cast<int>(i));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (form::form_controls[i].kind == form::Kind::label) {
      std::wstring text = to_wide(form::form_controls[i].text);
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      label_widths_[i] = extent.cx;
    }
  }
  SelectObject(dc, dc_font);
  ReleaseDC(Handle, dc);
  // No control holds the old font any more.
  if (old_font)
    DeleteObject(old_font);
  SendMessageW(Lista, LB_SETITEMHEIGHT, 0, form::scaled(entry_height, static_cast<int>(dpi)));
}

void TForm1::place_controls() {
  RECT client;
  GetClientRect(Handle, &client);
  const form::Size size{client.right, client.bottom};
  const int dpi = static_cast<int>(dpi_);
  HDWP positions = BeginDeferWindowPos(static_cast<int>(form::form_controls.size()));
  for (size_t i = 0; i < form::form_controls.size(); ++i) {
    const form::Control &control = form::form_controls[i];
    form::Rect designed = form::scaled(control.rect, dpi);
    if (control.kind == form::Kind::label)
      designed.width = label_widths_[i];
    form::Rect r = form::anchored_rect(designed, control.anchors,
                                       form::scaled(form::designed_client_size, dpi), size);
    HWND window = GetDlgItem(Handle, first_control_id + static_cast<int>(i));
    positions = DeferWindowPos(positions, window, nullptr, r.left, r.top, r.width, r.height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EndDeferWindowPos(positions);
}

void TForm1::handle_message(MSG &message) {
  if (Handle && IsDialogMessageW(Handle, &message))
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

std::string TForm1::template_text() const {
  int length = GetWindowTextLengthW(Zawartosc);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Zawartosc, text.data(), length + 1)));
  return kolvex::from_wide(text);
}

void TForm1::draw_entry(const DRAWITEMSTRUCT &item) const {
  HDC dc = item.hDC;
  if (item.itemID < session_.models().size()) {
    bool selected = item.itemState & ODS_SELECTED;
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HGDIOBJ old_font = SelectObject(dc, font_);
    // A line too long to lay out at once shows its start and its end.
    const std::wstring entry = kolvex::to_wide(form::shortened(session_.models()[item.itemID]));
    ExtTextOutW(dc, item.rcItem.left + form::scaled(2, static_cast<int>(dpi_)), item.rcItem.top,
                ETO_OPAQUE | ETO_CLIPPED, &item.rcItem, entry.data(),
                static_cast<UINT>(entry.size()), nullptr);
    SelectObject(dc, old_font);
  }
  if (item.itemState & ODS_FOCUS)
    DrawFocusRect(dc, &item.rcItem);
}

LRESULT CALLBACK TForm1::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto *form = static_cast<TForm1 *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form)
    return DefWindowProcW(window, message, wparam, lparam);
  return form->handle(message, wparam, lparam);
}

LRESULT TForm1::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_SIZE:
    // The first one comes before the controls.
    if (Lista && wparam != SIZE_MINIMIZED)
      place_controls();
    return 0;
  case WM_GETMINMAXINFO: {
    if (IsIconic(Handle))
      break;
    // No smaller than the client area at which the controls still fit, at
    // this DPI, in the frame the window has.
    const form::Size least = form::scaled(form::minimum_client_size, static_cast<int>(dpi_));
    RECT frame, client;
    GetWindowRect(Handle, &frame);
    GetClientRect(Handle, &client);
    auto &limits = *reinterpret_cast<MINMAXINFO *>(lparam);
    limits.ptMinTrackSize = {least.width + (frame.right - frame.left) - client.right,
                             least.height + (frame.bottom - frame.top) - client.bottom};
    return 0;
  }
  case WM_DPICHANGED: {
    // Moved to a monitor of another DPI, or that monitor's DPI changed.
    scale_contents(LOWORD(wparam));
    const RECT &suggested = *reinterpret_cast<const RECT *>(lparam);
    SetWindowPos(Handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The size may not change, and then no WM_SIZE places the controls.
    place_controls();
    return 0;
  }
  case WM_COMMAND:
    // Enter, through the dialog keys, asks for the default button, and the
    // window has none: the focused button is pressed, as Space presses it.
    if (LOWORD(wparam) == IDOK && !lparam) {
      HWND focus = GetFocus();
      if (focus == Button1 || focus == Button2)
        SendMessageW(focus, BM_CLICK, 0, 0);
      return 0;
    }
    if (HIWORD(wparam) == BN_CLICKED && lparam) {
      HWND sender = reinterpret_cast<HWND>(lparam);
      if (sender == Button1)
        Button1Click();
      else if (sender == Button2)
        Button2Click();
    }
    return 0;
  case WM_DROPFILES: {
    auto drop = reinterpret_cast<HDROP>(wparam);
    std::vector<std::string> files(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0));
    for (UINT i = 0; i < files.size(); ++i) {
      std::wstring file(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      file.resize(DragQueryFileW(drop, i, file.data(), static_cast<UINT>(file.size())));
      files[i] = kolvex::from_wide(file);
    }
    DragFinish(drop);
    session_.drop(std::move(files));
    end_if_closed();
    return 0;
  }
  case WM_DRAWITEM: {
    const auto &item = *reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
    if (item.hwndItem != Lista)
      break;
    draw_entry(item);
    return TRUE;
  }
  case WM_SETCURSOR:
    if (!waiting_)
      break;
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
  case WM_ACTIVATE:
    // Like a dialog, the window gives the focus back to the control that had it.
    if (LOWORD(wparam) == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus && IsChild(Handle, focus))
        focused_ = focus;
    } else if (focused_ && IsWindowEnabled(focused_)) {
      SetFocus(focused_);
    }
    return 0;
  case WM_NEXTDLGCTL:
    // From the memo, which takes the keys and asks its parent to move on Tab.
    SetFocus(LOWORD(lparam) ? reinterpret_cast<HWND>(wparam)
                            : GetNextDlgTabItem(Handle, GetFocus(), wparam != 0));
    return 0;
  case WM_CLOSE:
    // While a list file is read the window goes once the read has stopped,
    // choosing nothing; not while a run holds the window's controls.
    if (session_.reading())
      closed_while_reading_ = true;
    if (session_.running())
      return 0;
    break;
  case WM_NCDESTROY: {
    HWND window = std::exchange(Handle, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  }
  return DefWindowProcW(Handle, message, wparam, lparam);
}

void TForm1::show_models(const kolvex::ModelList &models) {
  SendMessageW(Lista, LB_RESETCONTENT, 0, 0);
  SendMessageW(Lista, LB_SETCOUNT, models.size(), 0);
  InvalidateRect(Lista, nullptr, TRUE);
}

void TForm1::show_report(const std::string &text) {
  const std::wstring whole = to_wide(text);
  tell_standard_error(whole);
  // Over the progress window while it says how the run ended.
  HWND owner = progress_ ? progress_->Handle : Handle;
  std::wstring shown;
  // A shorter name until the box fits, for a screen too small for 1000 characters.
  form::fitted_report(text, [&](std::string_view fitted) {
    shown = wrapped(to_wide(fitted));
    return box_fits(shown, owner, dpi_);
  });
  box_text = &whole;
  HHOOK keys = SetWindowsHookExW(WH_MSGFILTER, box_keys, nullptr, GetCurrentThreadId());
  MessageBoxW(owner, shown.c_str(), to_wide(form::application_title).c_str(), MB_ICONERROR | MB_OK);
  UnhookWindowsHookEx(keys);
  box_text = nullptr;
}

void TForm1::begin_wait() {
  waiting_ = true;
  cursor_before_wait_ = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void TForm1::end_wait() {
  waiting_ = false;
  // A thread that showed no cursor yet gets the arrow, not none.
  SetCursor(cursor_before_wait_ ? cursor_before_wait_ : LoadCursor(nullptr, IDC_ARROW));
}

bool TForm1::show_progress(size_t done, size_t total) {
  if (!progress_)
    progress_ = std::make_unique<TProgressForm>(Handle, total);
  progress_->show(done);
  return !progress_->cancelled();
}

void TForm1::show_summary(const std::string &text, size_t done) { progress_->finish(text, done); }

void TForm1::close_progress() { progress_.reset(); }

bool TForm1::wait_reading(bool progress) {
  if (progress && !progress_)
    progress_ = std::make_unique<TProgressForm>(Handle, 0, true);
  if (progress_) {
    progress_->handle_messages();
  } else {
    MSG message;
    while (!closed_while_reading_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The program ends: the read stops, and the loop out ends too.
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      handle_message(message);
    }
  }
  return !closed_while_reading_ && !(progress_ && progress_->cancelled());
}

void TForm1::end_if_closed() {
  if (std::exchange(closed_while_reading_, false) && Handle)
    DestroyWindow(Handle);
}

void TForm1::enable_buttons(bool enabled) {
  if (!enabled)
    focused_before_run_ = GetFocus();
  EnableWindow(Button1, enabled);
  EnableWindow(Button2, enabled);
  // A disabled control loses the focus; the clicked button takes it back.
  if (enabled && focused_before_run_ && IsWindow(focused_before_run_) && !GetFocus())
    SetFocus(focused_before_run_);
}
