/*
 * Turns wide text into bytes of the system's ANSI code page, measuring first, then filling.
 */
#include "core/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kolvex {

std::string from_wide(std::wstring_view name) {
  // WideCharToMultiByte rejects a length of zero.
  if (name.empty())
    return {};
  // With the length given, no terminator is needed or counted: L"ab" gives two bytes.
  const int length = static_cast<int>(name.size());
  std::string bytes(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, name.data(), length, nullptr,
                                                            0, nullptr, nullptr)),
                    '\0');
  WideCharToMultiByte(CP_ACP, 0, name.data(), length, bytes.data(), static_cast<int>(bytes.size()),
                      nullptr, nullptr);
  return bytes;
}

} // namespace kolvex
