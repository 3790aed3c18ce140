// The host's answers that are not about writing files: its rules, the
// user's language and what a command-line argument names.
#include "host/host.h"
#include "core/arguments.h"
#include "core/encoding.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace kolvex {

Rules host_rules() { return {native_style, host_lead_bytes(), host_code_page()}; }

Language host_language() {
  // The locale of messages, as setlocale() picks it: the first one set.
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char *value = std::getenv(name); value && *value)
      return language_of_locale(value);
  return Language::english;
}

const CodePage *host_code_page() { return nullptr; }

std::string long_name(const std::string &path) { return path; }

bool is_existing_file(const std::string &path) {
  struct stat found;
  return ::fstatat(AT_FDCWD, path.c_str(), &found, 0) == 0 && !S_ISDIR(found.st_mode);
}

} // namespace kolvex
