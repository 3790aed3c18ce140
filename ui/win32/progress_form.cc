#include "ui/win32/progress_form.h"

#include "ui/form.h"
#include "ui/win32/native.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

namespace form = kolvex::ui;
using kolvex::ui::win32::wide;

constexpr wchar_t progress_class_name[] = L"TProgressForm";

} // namespace

TProgressForm::TProgressForm(HWND owner, HFONT font, size_t total) : owner_(owner) {
  kolvex::ui::win32::register_class(progress_class_name, procedure);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME;
  SIZE size = kolvex::ui::win32::window_size({320, 110}, style, ex_style);
  RECT over;
  GetWindowRect(owner, &over);
  Handle = CreateWindowExW(ex_style, progress_class_name, wide(form::application_title).c_str(),
                           style, (over.left + over.right - size.cx) / 2,
                           (over.top + over.bottom - size.cy) / 2, size.cx, size.cy, owner, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  auto child = [&](const wchar_t *kind, const std::wstring &text, DWORD child_style, int id,
                   form::Rect r) {
    HWND control = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | child_style,
                                   r.left, r.top, r.width, r.height, Handle,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  child(L"STATIC", wide(form::progress_text), SS_LEFT | SS_NOPREFIX, -1, {12, 12, 296, 13});
  count_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1, {12, 30, 296, 13});
  bar_ = child(PROGRESS_CLASSW, L"", 0, -1, {12, 48, 296, 16});
  HWND cancel = child(L"BUTTON", wide(form::cancel_text), WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL,
                      {122, 74, 75, 25});
  total_ = static_cast<int>(std::min<size_t>(total, INT_MAX));
  SendMessageW(bar_, PBM_SETRANGE32, 0, total_);

  // Modal: the form takes no input until the run ends.
  EnableWindow(owner_, FALSE);
  ShowWindow(Handle, SW_SHOW);
  SetFocus(cancel);
}

TProgressForm::~TProgressForm() {
  // Enabled first, the form takes the activation back from the popup.
  EnableWindow(owner_, TRUE);
  DestroyWindow(Handle);
}

void TProgressForm::show(size_t done) {
  int shown = static_cast<int>(std::min<size_t>(done, INT_MAX));
  SetWindowTextW(count_, (std::to_wstring(shown) + L" / " + std::to_wstring(total_)).c_str());
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(shown), 0);
  // The run holds the thread: the window's messages, the cancel among them,
  // are handled here.
  MSG message;
  while (!cancelled_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      cancelled_ = true;
    } else if (!IsDialogMessageW(Handle, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

LRESULT CALLBACK TProgressForm::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto *self = reinterpret_cast<TProgressForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL))) {
    self->cancelled_ = true;
    return 0;
  }
  // The run goes on while this shows: the wait cursor stays, as on the form.
  if (message == WM_SETCURSOR) {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
