// Names between the program and Windows: UTF-8 inside, the system's wide
// characters at its edge. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

/// The system's wide text as UTF-8; an unpaired surrogate becomes U+FFFD.
///   L"\x0142awka.t3d" => "\xC5\x82" "awka.t3d"
std::string from_wide(std::wstring_view text);

/// UTF-8 text as the system's wide characters.  "\xC5\x82" => L"\x0142"
std::wstring to_wide(std::string_view text);

} // namespace kolvex
