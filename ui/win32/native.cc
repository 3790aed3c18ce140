/*
 * Registers window classes and works out the DPI, outer size and font that a window needs at its
 * monitor's scale. The DPI from dpi_of is what window_size and form_font take, so frame and text
 * scale alike. Functions that older Windows lacks are looked up at run time, once each, with a
 * system-wide fallback.
 */
#include "ui/win32/native.h"

#include "host/windows/wide.h"
#include "ui/form.h"

namespace kolvex::ui::win32 {
namespace {

constexpr int icon_resource = 1; // app/kolvex.rc

// A function of user32 that Windows before 10 (1607) lacks, or null there:
// the program still starts on those.
template <typename Function> Function from_user32(const char *name) {
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

} // namespace

void register_class(const wchar_t *name, WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // A class can be registered only once per module, so a repeated call ends here.
  if (GetClassInfoExW(instance, name, &window_class))
    return;
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Windows takes a system colour in place of a brush only as its index plus one.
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

UINT dpi_of(HWND window) {
  static const auto for_window = from_user32<UINT(WINAPI *)(HWND)>("GetDpiForWindow");
  // A null window, a missing function and a result of 0 all fall through to the screen's DPI.
  if (UINT dpi = window && for_window ? for_window(window) : 0)
    return dpi;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : designed_dpi;
}

SIZE window_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust_for_dpi =
      from_user32<BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT r{0, 0, client.cx, client.cy};
  // Without it the frame is the system's, which is that of every monitor.
  if (adjust_for_dpi)
    adjust_for_dpi(&r, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  // The frame grows outwards from the client area at 0,0, so left and top can be negative.
  return {r.right - r.left, r.bottom - r.top};
}

// The caller owns the font and frees it with DeleteObject. A negative height asks for the
// character height without internal leading; MulDiv rounds, so 8 points give -11 at 96 DPI and -16
// at 144.
HFONT form_font(UINT dpi) {
  return CreateFontW(-MulDiv(font_points, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, to_wide(font_family).c_str());
}

} // namespace kolvex::ui::win32
