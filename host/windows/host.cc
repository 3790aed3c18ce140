// The host's answers that are not about writing files: its rules, the
// user's language and what a command-line argument names.
#include "host/host.h"
#include "host/windows/names.h"

#include <windows.h>

namespace kolvex {

Rules host_rules() { return {native_style, host_lead_bytes(), host_code_page()}; }

Language host_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_POLISH ? Language::polish
                                                                  : Language::english;
}

bool is_existing_file(const std::string &path) {
  // The system's own full path: "..", links and the "\\?\" forms are its.
  DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace kolvex
