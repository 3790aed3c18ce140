#include "ui/win32/progress_form.h"

#include "host/windows/wide.h"
#include "ui/form.h"
#include "ui/summary.h"
#include "ui/win32/native.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace {

namespace form = kolvex::ui;
using kolvex::to_wide;

constexpr wchar_t progress_class_name[] = L"TProgressForm";
constexpr DWORD progress_style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD progress_ex_style = WS_EX_DLGMODALFRAME;

// The window as designed at 96 DPI: its client area and its controls' places.
// The text has room for the two lines of the summary.
constexpr form::Size designed_client{320, 123};
// Clear of IDOK and IDCANCEL, which the dialog keys send for Enter and Esc.
constexpr int text_id = 100, count_id = 101, bar_id = 102;
constexpr struct {
  int id;
  form::Rect rect;
} designed_places[] = {
    {text_id, {12, 12, 296, 26}},
    {count_id, {12, 43, 296, 13}},
    {bar_id, {12, 61, 296, 16}},
    {IDCANCEL, {122, 87, 75, 25}},
};

// Whether `message` is the Enter key, pressed, held or let go.
bool is_enter(const MSG &message) {
  switch (message.message) {
  case WM_KEYDOWN:
  case WM_KEYUP:
    return message.wParam == VK_RETURN;
  case WM_CHAR:
    return message.wParam == L'\r';
  default:
    return false;
  }
}

} // namespace

TProgressForm::TProgressForm(HWND owner, size_t total, bool reading) : owner_(owner) {
  kolvex::ui::win32::register_class(progress_class_name, procedure);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  RECT over;
  GetWindowRect(owner, &over);
  const POINT centre{(over.left + over.right) / 2, (over.top + over.bottom) / 2};
  // Sized once it stands on its monitor and knows that monitor's DPI.
  Handle = CreateWindowExW(progress_ex_style, progress_class_name,
                           to_wide(form::application_title).c_str(), progress_style, centre.x,
                           centre.y, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  auto child = [&](const wchar_t *kind, const std::wstring &text, DWORD child_style, int id) {
    return CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | child_style, 0, 0, 0, 0,
                           Handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  };
  // Total 0: a search, which counts what it finds.
  child(L"STATIC",
        to_wide(reading      ? form::reading_text
                : total == 0 ? form::search_text
                             : form::progress_text),
        SS_LEFT | SS_NOPREFIX, text_id);
  count_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, count_id);
  bar_ = child(PROGRESS_CLASSW, L"", reading ? PBS_MARQUEE : 0, bar_id);
  if (reading)
    SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 0);
  // The default button, which Enter presses, only once the run is over.
  HWND cancel = child(L"BUTTON", to_wide(form::cancel_text), WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);

  const UINT dpi = kolvex::ui::win32::dpi_of(Handle);
  const form::Size client = form::scaled(designed_client, static_cast<int>(dpi));
  SIZE size = kolvex::ui::win32::window_size({client.width, client.height}, progress_style,
                                             progress_ex_style, dpi);
  SetWindowPos(Handle, nullptr, centre.x - size.cx / 2, centre.y - size.cy / 2, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  scale_contents(dpi);
  total_ = total;
  SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(std::min<size_t>(total, INT_MAX)));

  // Modal: the form takes no input until the run ends.
  EnableWindow(owner_, FALSE);
  ShowWindow(Handle, SW_SHOW);
  SetFocus(cancel);
}

TProgressForm::~TProgressForm() {
  // Enabled first, the form takes the activation back from the popup.
  EnableWindow(owner_, TRUE);
  DestroyWindow(Handle);
  DeleteObject(font_);
}

void TProgressForm::scale_contents(UINT dpi) {
  HFONT old_font = std::exchange(font_, kolvex::ui::win32::form_font(dpi));
  for (const auto &place : designed_places) {
    form::Rect r = form::scaled(place.rect, static_cast<int>(dpi));
    HWND control = GetDlgItem(Handle, place.id);
    SetWindowPos(control, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // No control holds the old font any more.
  if (old_font)
    DeleteObject(old_font);
}

void TProgressForm::count(size_t done) {
  // The bar first: it shows what the count says once the count says it.
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::min<size_t>(done, INT_MAX)), 0);
  SetWindowTextW(count_, to_wide(kolvex::ui::count_text(done, total_)).c_str());
}

void TProgressForm::finish(const std::string &text, size_t done) {
  finished_ = true;
  count(done);
  SetDlgItemTextW(Handle, text_id, to_wide(text).c_str());
  HWND button = GetDlgItem(Handle, IDCANCEL);
  SetWindowTextW(button, to_wide(form::close_text).c_str());
  SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  SetFocus(button);
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  MSG message;
  while (!closed_) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The program ends: the next loop out ends too.
      if (got == 0)
        PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (!IsDialogMessageW(Handle, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void TProgressForm::show(size_t done) {
  count(done);
  handle_messages();
}

void TProgressForm::handle_messages() {
  // The run holds the thread: the window's messages, the cancel among them,
  // are handled here.
  MSG message;
  while (!cancelled_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      cancelled_ = true;
    } else if (is_enter(message)) {
      // Enter, pressed again or held after "Generuj pliki .inc", presses
      // nothing while the run goes on; a click, Space and Esc cancel it.
    } else if (!IsDialogMessageW(Handle, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

LRESULT CALLBACK TProgressForm::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto *self = reinterpret_cast<TProgressForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Esc, the close box and the button: they cancel the run; then they,
  // and Enter, close.
  if (self && (message == WM_CLOSE ||
               (message == WM_COMMAND &&
                (LOWORD(wparam) == IDCANCEL || (self->finished_ && LOWORD(wparam) == IDOK))))) {
    (self->finished_ ? self->closed_ : self->cancelled_) = true;
    return 0;
  }
  if (self && message == WM_DPICHANGED) {
    self->scale_contents(LOWORD(wparam));
    const RECT &suggested = *reinterpret_cast<const RECT *>(lparam);
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  // The run goes on while this shows: the wait cursor stays, as on the form.
  if (message == WM_SETCURSOR && !(self && self->finished_)) {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
