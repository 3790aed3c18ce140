#include "host/windows/names.h"

#include "core/encoding.h"
#include "host/windows/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

namespace kolvex {
namespace {

constexpr std::wstring_view literal_prefix = L"\\\\?\\", device_prefix = L"\\\\.\\",
                            literal_share_prefix = L"\\\\?\\UNC\\";

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::wstring full_wide(const std::wstring &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD size =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0)
      return path;
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);
  }
}

namespace {

// The names that Windows keeps for devices in every folder.
bool is_device_name(std::wstring_view name) {
  // Up to the first dot or colon, less trailing spaces: "nul .inc" is "nul".
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ')
    name.remove_suffix(1);
  std::wstring upper(name);
  for (wchar_t &c : upper)
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
  for (std::wstring_view reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (upper == reserved)
      return true;
  if (upper.size() == 4 && (upper.rfind(L"COM", 0) == 0 || upper.rfind(L"LPT", 0) == 0)) {
    wchar_t digit = upper[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

class WindowsCodePage final : public CodePage {
public:
  WindowsCodePage() : number_(GetACP()) {}

  unsigned number() const override { return number_; }

  std::string to_utf8(std::string_view bytes) const override {
    return from_wide(from_code_page(bytes, number_));
  }

  std::optional<std::string> from_utf8(std::string_view utf8) const override {
    if (number_ == CP_UTF8) // holds every character
      return std::string(utf8);
    bool held = false;
    std::string bytes = to_code_page(to_wide(utf8), number_, &held);
    if (!held)
      return std::nullopt;
    return bytes;
  }

private:
  unsigned number_;
};

} // namespace

namespace {

// Whether the system's full path of `path` is `path` itself: a drive's
// absolute path to no device, with no "/", whose names are neither empty nor
// end in a dot or a space (as "." and ".." do). The include files of a run
// are such paths, made full once with their argument or list file: they
// skip the expansion.
//   L"C:\m\a.inc" => true;  L"C:\m\..\a.inc", L"C:\\a.inc", L"C:/m/a.inc", L"a.inc" => false
bool is_full_already(std::wstring_view path) {
  const wchar_t drive = path.empty() ? L'\0' : static_cast<wchar_t>(path[0] | 0x20);
  if (path.size() < 4 || drive < L'a' || drive > L'z' || path[1] != L':' || path[2] != L'\\' ||
      path.find(L'/') != std::wstring_view::npos)
    return false;
  for (size_t at = 3; at <= path.size();) {
    size_t end = std::min(path.find(L'\\', at), path.size());
    std::wstring_view name = path.substr(at, end - at);
    if (name.empty() || name.back() == L'.' || name.back() == L' ')
      return false;
    at = end + 1;
  }
  return !is_device_name(path.substr(path.rfind(L'\\') + 1));
}

} // namespace

const CodePage *host_code_page() {
  static const WindowsCodePage code_page;
  return &code_page;
}

std::wstring system_path(std::string_view path) {
  std::wstring wide = to_wide(path);
  if (starts_with(wide, literal_prefix) || starts_with(wide, device_prefix))
    return wide;
  if (is_full_already(wide))
    return std::wstring(literal_prefix) + wide;
  std::wstring full = full_wide(wide);
  if (starts_with(full, literal_prefix) || starts_with(full, device_prefix))
    return full;
  if (starts_with(full, L"\\\\"))
    return std::wstring(literal_share_prefix) + full.substr(2);
  return std::wstring(literal_prefix) + full;
}

namespace {

// A device's name made full as a file's name is: its folder made full by the
// system, then the name, never the device ("con" => "C:\w\con").
std::wstring full_as_a_file(const std::wstring &given) {
  const size_t name_at = given.find_last_of(L"\\/:");
  if (name_at == std::wstring::npos)
    return full_as_a_file(L".\\" + given);
  std::wstring folder = full_wide(given.substr(0, name_at + 1));
  if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/'))
    folder += L'\\';
  return folder + given.substr(name_at + 1);
}

} // namespace

std::string shown_path(std::string_view path) {
  std::wstring given = to_wide(path);
  std::wstring full = full_wide(given);
  // A device's name is shown in its folder, as a file's would be, not as the device.
  if (starts_with(full, device_prefix) && !starts_with(given, device_prefix))
    return from_wide(full_as_a_file(given));
  if (starts_with(full, literal_share_prefix))
    return from_wide(L"\\\\" + full.substr(literal_share_prefix.size()));
  if (starts_with(full, literal_prefix))
    return from_wide(std::wstring_view(full).substr(literal_prefix.size()));
  return from_wide(full);
}

bool names_a_device(std::string_view path) {
  std::wstring wide = to_wide(path);
  if (starts_with(wide, device_prefix))
    return true;
  size_t name_at = wide.find_last_of(L"\\/:");
  if (is_device_name(name_at == std::wstring::npos ? wide : wide.substr(name_at + 1)))
    return true;
  // What else the system itself takes for a device.
  return !starts_with(wide, literal_prefix) && !is_full_already(wide) &&
         starts_with(full_wide(wide), device_prefix);
}

} // namespace kolvex
