/*
 * Converts between wide text and bytes in a code page, with UTF-8 as one such page for from_wide
 * and to_wide. Each conversion calls the system twice, first without a buffer to learn the size,
 * then to fill a string of that size. Empty text returns early, because the system calls treat a
 * length of 0 as an error.
 */
#include "host/windows/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kolvex {

std::string from_wide(std::wstring_view text) { return to_code_page(text, CP_UTF8); }

std::wstring to_wide(std::string_view text) { return from_code_page(text, CP_UTF8); }

std::wstring from_code_page(std::string_view bytes, unsigned code_page) {
  if (bytes.empty())
    return {};
  int length = static_cast<int>(bytes.size());
  int size = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), size);
  return wide;
}

std::string to_code_page(std::wstring_view text, unsigned code_page, bool *held) {
  if (held)
    *held = true;
  if (text.empty())
    return {};
  // UTF-8 holds every character, and refuses the flags that ask about it.
  const bool utf8 = code_page == CP_UTF8;
  // Without this flag code page 1252 would turn "ł" into "l" and report nothing lost.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL *asked = utf8 ? nullptr : &defaulted;
  int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, asked);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), length, bytes.data(), size, nullptr, asked);
  // For UTF-8 `defaulted` is never passed on and stays FALSE, so `held` is true.
  if (held)
    *held = !defaulted;
  return bytes;
}

} // namespace kolvex
