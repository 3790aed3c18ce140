#include "ui/win32/tform1.h"

#include "ui/form.h"
#include "ui/operations.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <numeric>
#include <utility>

bool ListFileMode = false;

namespace {

namespace form = kolvex::ui;

constexpr wchar_t form_class_name[] = L"TForm1";
constexpr wchar_t progress_class_name[] = L"TProgressForm";
constexpr int icon_resource = 1; // app/kolvex.rc
// Clear of IDOK and IDCANCEL, which the dialog keys send for Enter and Esc.
constexpr int first_control_id = 100;

std::wstring wide(std::string_view utf8) {
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string ansi(std::string_view utf8) {
  std::wstring text = wide(utf8);
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// Runs an action when it goes, however the block ends.
template <typename Action> class Finally {
public:
  explicit Finally(Action action) : action_(std::move(action)) {}
  Finally(const Finally &) = delete;
  Finally &operator=(const Finally &) = delete;
  ~Finally() { action_(); }

private:
  Action action_;
};

HFONT designed_font() {
  // The form is laid out in pixels at 96 dots per inch, and so is its font.
  return CreateFontW(-MulDiv(form::font_points, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, wide(form::font_family).c_str());
}

void register_class(const wchar_t *name, WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                     GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  RegisterClassExW(&window_class);
}

// The window that a client rectangle needs, with the given styles.
SIZE window_size(SIZE client, DWORD style, DWORD ex_style) {
  RECT r{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return {r.right - r.left, r.bottom - r.top};
}

// Whether the folder's last character is a backslash, and not the trailing
// byte of a double-byte character.
bool ends_in_backslash(std::string_view folder, const kolvex::LeadBytes &lead) {
  bool backslash = false;
  for (size_t i = 0; i < folder.size(); ++i) {
    backslash = folder[i] == '\\';
    if (lead[static_cast<unsigned char>(folder[i])])
      ++i;
  }
  return backslash;
}

// The dialog's choice: one full path, or, when a NUL ends the folder, the
// folder and the names that follow it, each ending in a NUL, and an empty one
// after the last. Bytes after the first NUL of a single path are left over
// from the path the dialog started with.
std::vector<std::string> chosen_files(const std::vector<char> &buffer, size_t name_offset,
                                      const kolvex::LeadBytes &lead) {
  auto end_of = [&](std::vector<char>::const_iterator at) {
    return std::find(at, buffer.end(), '\0');
  };
  if (name_offset == 0 || name_offset >= buffer.size() || buffer[name_offset - 1] != '\0') {
    std::string path(buffer.begin(), end_of(buffer.begin()));
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  }
  std::string folder(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(name_offset) - 1);
  if (!ends_in_backslash(folder, lead))
    folder += '\\';
  std::vector<std::string> files;
  for (auto at = buffer.begin() + static_cast<ptrdiff_t>(name_offset); at != buffer.end() && *at;) {
    auto end = end_of(at);
    files.push_back(folder + std::string(at, end));
    at = end == buffer.end() ? end : end + 1;
  }
  return files;
}

std::string dialog_filter() {
  std::string filter;
  for (const form::Filter &f : form::dialog_filters) {
    filter += ansi(f.description) + '\0';
    filter += ansi(f.pattern) + '\0';
  }
  return filter; // c_str() adds the NUL that ends the list
}

// The progress of a run: a small modal window over the form, with a button
// that cancels.
class ProgressForm {
public:
  ProgressForm(HWND owner, HFONT font, size_t total) : owner_(owner) {
    [[maybe_unused]] static const bool registered =
        (register_class(progress_class_name, procedure), true);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD ex_style = WS_EX_DLGMODALFRAME;
    SIZE size = window_size({320, 110}, style, ex_style);
    RECT over;
    GetWindowRect(owner, &over);
    window_ = CreateWindowExW(ex_style, progress_class_name, wide(form::application_title).c_str(),
                              style, (over.left + over.right - size.cx) / 2,
                              (over.top + over.bottom - size.cy) / 2, size.cx, size.cy, owner,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    auto child = [&](const wchar_t *kind, const std::wstring &text, DWORD child_style, int id,
                     form::Rect r) {
      HWND control = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | child_style,
                                     r.left, r.top, r.width, r.height, window_,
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
    ShowWindow(window_, SW_SHOW);
    SetFocus(cancel);
  }
  ProgressForm(const ProgressForm &) = delete;
  ProgressForm &operator=(const ProgressForm &) = delete;
  ~ProgressForm() {
    // Enabled first, the form takes the activation back from the popup.
    EnableWindow(owner_, TRUE);
    DestroyWindow(window_);
  }

  bool cancelled() const { return cancelled_; }

  void show(size_t done) {
    int shown = static_cast<int>(std::min<size_t>(done, INT_MAX));
    SetWindowTextW(count_, (std::to_wstring(shown) + L" / " + std::to_wstring(total_)).c_str());
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(shown), 0);
    // The run holds the thread: the window's messages, the cancel among
    // them, are handled here.
    MSG message;
    while (!cancelled_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        cancelled_ = true;
      } else if (!IsDialogMessageW(window_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }

private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *self = reinterpret_cast<ProgressForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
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

  HWND owner_;
  HWND window_ = nullptr;
  HWND count_ = nullptr;
  HWND bar_ = nullptr;
  int total_ = 0;
  bool cancelled_ = false;
};

// The wait cursor and the progress form of a run, on the window.
class WindowFeedback final : public form::Feedback {
public:
  WindowFeedback(HWND window, HFONT font, bool &waiting)
      : window_(window), font_(font), waiting_(waiting) {}

  void begin_wait() override {
    waiting_ = true;
    previous_cursor_ = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    start_ = std::chrono::steady_clock::now();
  }
  void end_wait() override {
    progress_.reset();
    waiting_ = false;
    // A thread that showed no cursor yet gets the arrow, not none.
    SetCursor(previous_cursor_ ? previous_cursor_ : LoadCursor(nullptr, IDC_ARROW));
  }
  long long elapsed_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }
  bool show_progress(size_t done, size_t total) override {
    if (!progress_)
      progress_ = std::make_unique<ProgressForm>(window_, font_, total);
    progress_->show(done);
    return !progress_->cancelled();
  }

private:
  HWND window_;
  HFONT font_;
  bool &waiting_;
  HCURSOR previous_cursor_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  std::unique_ptr<ProgressForm> progress_;
};

// Under the dialog keys a multi-line edit closes its parent on Esc, as it
// would close a dialog box; the main window stays.
LRESULT CALLBACK memo_keys(HWND memo, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                           DWORD_PTR) {
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE)
    return 0;
  return DefSubclassProc(memo, message, wparam, lparam);
}

// The window's dialog, telling whether a choice was confirmed.
class ConfirmingDialog final : public kolvex::ui::OpenFileDialog {
public:
  explicit ConfirmingDialog(kolvex::ui::OpenFileDialog &dialog) : dialog_(dialog) {}
  bool execute() override { return confirmed = dialog_.execute(); }
  std::vector<std::string> files() const override { return dialog_.files(); }
  std::string file_name() const override { return dialog_.file_name(); }

  bool confirmed = false;

private:
  kolvex::ui::OpenFileDialog &dialog_;
};

} // namespace

bool TOpenDialog::execute() {
  std::string filter = dialog_filter();
  std::vector<char> buffer(buffer_size, '\0');
  std::copy_n(file_name_.begin(), std::min<size_t>(file_name_.size(), buffer_size - 1),
              buffer.begin());
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = buffer_size;
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool confirmed = runner_ ? runner_(dialog) : GetOpenFileNameA(&dialog) != 0;
  std::vector<std::string> chosen;
  if (confirmed)
    chosen = chosen_files(buffer, dialog.nFileOffset, lead_);
  if (chosen.empty())
    return false;
  files_ = std::move(chosen);
  file_name_ = files_.front();
  return true;
}

TForm1::TForm1() : rules_{kolvex::native_style, kolvex::host_lead_bytes()} {
  [[maybe_unused]] static const bool registered =
      (register_class(form_class_name, window_procedure), true);
  font_ = designed_font();

  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  SIZE size =
      window_size({form::designed_client_size.width, form::designed_client_size.height}, style, 0);
  RECT desktop;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  // The window procedure sets Handle as the window is made.
  CreateWindowExW(0, form_class_name, wide(form::form_caption).c_str(), style,
                  (desktop.left + desktop.right - size.cx) / 2,
                  (desktop.top + desktop.bottom - size.cy) / 2, size.cx, size.cy, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  OpenDialog.set_owner(Handle);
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

  // The dialog keys move the focus in the order the controls were made.
  const auto &controls = form::form_controls;
  std::vector<size_t> order(controls.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    auto rank = [&](size_t i) {
      return std::pair(controls[i].tab_order < 0, controls[i].tab_order);
    };
    return rank(a) < rank(b);
  });

  HDC dc = GetDC(Handle);
  HGDIOBJ old_font = SelectObject(dc, font_);
  label_widths_.assign(controls.size(), 0);
  for (size_t i : order) {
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
    std::wstring text = wide(control.text);
    HWND window =
        CreateWindowExW(ex_style, kind, text.c_str(), style, control.rect.left, control.rect.top,
                        control.rect.width, control.rect.height, Handle,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_control_id + i)),
                        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (control.kind == form::Kind::label) {
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      label_widths_[i] = extent.cx;
    }
    auto field = std::find_if(std::begin(fields), std::end(fields),
                              [&](const auto &f) { return f.first == control.name; });
    *field->second = window;
  }
  SelectObject(dc, old_font);
  ReleaseDC(Handle, dc);

  std::string_view built_in = kolvex::built_in_template;
  built_in.remove_suffix(2); // six lines, no seventh empty one
  SetWindowTextA(Zawartosc, std::string(built_in).c_str());
  SendMessageW(Zawartosc, EM_SETLIMITTEXT, 0, 0);
  SetWindowSubclass(Zawartosc, memo_keys, 0, 0);
  SendMessageW(Lista, LB_SETITEMHEIGHT, 0, 13);
}

void TForm1::place_controls() {
  RECT client;
  GetClientRect(Handle, &client);
  const form::Size size{client.right, client.bottom};
  HDWP positions = BeginDeferWindowPos(static_cast<int>(form::form_controls.size()));
  for (size_t i = 0; i < form::form_controls.size(); ++i) {
    const form::Control &control = form::form_controls[i];
    form::Rect designed = control.rect;
    if (control.kind == form::Kind::label)
      designed.width = label_widths_[i];
    form::Rect r = form::anchored_rect(designed, control.anchors, form::designed_client_size, size);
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

void TForm1::Button2Click() {
  WindowFeedback feedback(Handle, font_, waiting_);
  ConfirmingDialog dialog(OpenDialog);
  // A new choice shows once, whether or not its list file could be read.
  Finally show([&] {
    if (!dialog.confirmed)
      return;
    SendMessageW(Lista, LB_RESETCONTENT, 0, 0);
    SendMessageW(Lista, LB_SETCOUNT, models_.size(), 0);
    InvalidateRect(Lista, nullptr, TRUE);
  });
  form::choose_models_in_window(dialog, file_system_, rules_, models_, ListFileMode, feedback);
}

void TForm1::Button1Click() {
  HWND focus = GetFocus();
  EnableWindow(Button1, FALSE);
  EnableWindow(Button2, FALSE);
  Finally enable([&] {
    EnableWindow(Button1, TRUE);
    EnableWindow(Button2, TRUE);
    // A disabled control loses the focus; the clicked button takes it back.
    if (focus && IsWindow(focus) && !GetFocus())
      SetFocus(focus);
  });
  WindowFeedback feedback(Handle, font_, waiting_);
  form::generate_in_window(models_, ListFileMode, OpenDialog.file_name(), template_text(),
                           file_system_, rules_, feedback, pacing_);
}

std::string TForm1::template_text() const {
  int length = GetWindowTextLengthA(Zawartosc);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(Zawartosc, text.data(), length + 1)));
  return text;
}

void TForm1::draw_entry(const DRAWITEMSTRUCT &item) const {
  HDC dc = item.hDC;
  if (item.itemID < models_.size()) {
    bool selected = item.itemState & ODS_SELECTED;
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HGDIOBJ old_font = SelectObject(dc, font_);
    const std::string &entry = models_[item.itemID];
    ExtTextOutA(dc, item.rcItem.left + 2, item.rcItem.top, ETO_OPAQUE | ETO_CLIPPED, &item.rcItem,
                entry.data(), static_cast<UINT>(entry.size()), nullptr);
    SelectObject(dc, old_font);
  }
  if (item.itemState & ODS_FOCUS)
    DrawFocusRect(dc, &item.rcItem);
}

void TForm1::run_reported(void (TForm1::*handler)()) {
  // A click that reaches a button while a run goes on waits for none.
  if (std::exchange(running_, true))
    return;
  try {
    (this->*handler)();
  } catch (const std::exception &e) {
    show_error_report(Handle, e.what());
  }
  running_ = false;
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
  case WM_COMMAND:
    if (HIWORD(wparam) == BN_CLICKED && lparam) {
      HWND sender = reinterpret_cast<HWND>(lparam);
      if (sender == Button1)
        run_reported(&TForm1::Button1Click);
      else if (sender == Button2)
        run_reported(&TForm1::Button2Click);
    }
    return 0;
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
    // Not while a run holds the window's controls.
    if (running_)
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

void show_error_report(HWND owner, std::string_view message) {
  MessageBoxA(owner, kolvex::report_text(message).c_str(),
              std::string(form::application_title).c_str(), MB_ICONERROR | MB_OK);
}
