// Small pieces that the native window and its progress window share.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kolvex::ui::win32 {

/// Registers a window class with the program's icon and the dialog colour,
/// once per name.
void register_class(const wchar_t *name, WNDPROC procedure);

/// The dots per inch of the monitor that the window shows on, or of the
/// system for no window or where Windows keeps one value for all monitors.
UINT dpi_of(HWND window);

/// The window that a client area needs with the given styles at `dpi`.
SIZE window_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

/// The form's font at `dpi`.
HFONT form_font(UINT dpi);

} // namespace kolvex::ui::win32
