// Names as Windows hands them over, in the system's wide characters, and as
// the program holds them.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace kolvex {

/// A wide name as the program holds names.
///   L"C:\\m\\a.t3d" => "C:\\m\\a.t3d"
std::string from_wide(std::wstring_view name);

} // namespace kolvex
#endif
