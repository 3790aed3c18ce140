// How a name in UTF-8 reaches Windows: whole, through the wide calls, at any
// length, and never as a device. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

/// The system's full path of `path`, against the current folder; the path
/// itself where the system gives none.
///   L"a.t3d" (in C:\m) => L"C:\m\a.t3d";  L"C:\m\..\a.t3d" => L"C:\a.t3d"
std::wstring full_wide(const std::wstring &path);

/// The path as the wide calls take it: made full by the system, then with
/// the "\\?\" prefix, so that its length is not limited; "\\?\UNC\" for a
/// share. A path that has a prefix already is taken as it is.
///   "a.inc" (in C:\w) => L"\\?\C:\w\a.inc";  "C:\\a.inc" => L"\\?\C:\a.inc"
///   "\\srv\share\a.inc" => L"\\?\UNC\srv\share\a.inc"
std::wstring system_path(std::string_view path);

/// The full path for messages: as the system makes it, without the "\\?\"
/// prefix; a name that the system takes for a device is made full in its
/// folder, as a file's name is, not as the device.
///   "\\?\C:\l\a.inc" => "C:\l\a.inc";  "\\?\UNC\srv\s\a" => "\\srv\s\a"
///   "con" (in C:\w) => "C:\w\con";  "X:\h\nul.t3d" => "X:\h\nul.t3d"
std::string shown_path(std::string_view path);

/// Whether the system would take the path's file for a device, whatever its
/// prefix: a name such as "nul", "con.inc" or "COM1 .x", or the "\\.\" form.
///   "C:\m\aux.inc" => true;  "\\?\C:\m\nul" => true;  "C:nul" => true;  "C:\m\null" => false
bool names_a_device(std::string_view path);

} // namespace kolvex
