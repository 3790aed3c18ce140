// The host's answers that are not about writing files: its rules, the
// user's language and what a command-line argument names.
#include "host/host.h"
#include "host/windows/names.h"
#include "host/windows/wide.h"

#include <windows.h>

namespace kolvex {

Rules host_rules() { return {native_style, host_lead_bytes(), host_code_page()}; }

Language host_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_POLISH ? Language::polish
                                                                  : Language::english;
}

bool is_existing_file(const std::string &path) {
  // The system's own full path: "..", links and the "\\?\" forms are its. No
  // access asked, so that a file another program holds is found too. A
  // device ("con", "X:\h\nul.t3d"), a pipe, is no file on a disk.
  HANDLE file = CreateFileW(system_path(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool found = GetFileType(file) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(file, &information) &&
                     !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  return found;
}

std::vector<Named> what_each_names(const std::vector<std::string> &paths) {
  std::vector<Named> named;
  named.reserve(paths.size());
  for (const std::string &path : paths)
    named.push_back(is_existing_folder(path) ? Named::folder
                    : is_existing_file(path) ? Named::file
                                             : Named::nothing);
  return named;
}

void allow_open_files() {}

std::string long_name(const std::string &path) {
  // The system gives a device's name without its extension ("aux.t3d" => "aux").
  if (names_a_device(path))
    return path;
  // Short of the length limit the path goes as given, and comes back relative
  // where it was; a longer one goes with the prefix, and comes back full.
  const std::wstring given = to_wide(path);
  const bool limited = given.size() < MAX_PATH;
  const std::wstring asked = limited ? given : system_path(path);
  std::wstring found(asked.size() + 1, L'\0');
  for (;;) {
    DWORD size = GetLongPathNameW(asked.c_str(), found.data(), static_cast<DWORD>(found.size()));
    if (size == 0)
      return path; // nothing there to find
    if (size < found.size()) {
      found.resize(size);
      break;
    }
    found.resize(size);
  }
  return limited ? from_wide(found) : shown_path(from_wide(found));
}

} // namespace kolvex
