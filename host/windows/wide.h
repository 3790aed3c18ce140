// Text between the program and Windows: UTF-8 inside, the system's wide
// characters at its edge, and the code pages of files and redirected streams.
// Every such conversion of the project is written here once. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

/// The system's wide text as UTF-8; an unpaired surrogate becomes U+FFFD.
///   L"\x0142awka.t3d" => "\xC5\x82" "awka.t3d"
std::string from_wide(std::wstring_view text);

/// UTF-8 text as the system's wide characters.  "\xC5\x82" => L"\x0142"
std::wstring to_wide(std::string_view text);

/// Bytes in `code_page` as wide characters.  (1250, "\xB3") => L"\x0142"
std::wstring from_code_page(std::string_view bytes, unsigned code_page);

/// Wide text in `code_page`, never with a look-alike: a character that the
/// code page cannot hold becomes "?", and `held` (when given) says whether
/// every one was held.
///   (1250, L"\x0142") => "\xB3";  (1252, L"\x0142") => "?", held false
std::string to_code_page(std::wstring_view text, unsigned code_page, bool *held = nullptr);

} // namespace kolvex
