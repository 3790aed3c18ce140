// The host's answers that are not about writing files: its rules, the
// user's language and what a command-line argument names.
#include "host/host.h"
#include "core/arguments.h"
#include "core/encoding.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The look of is_existing_file() and is_existing_folder(): `name` in `folder`.
Named named_in(int folder, const char *name) {
  struct stat found;
  if (::fstatat(folder, name, &found, 0) != 0)
    return Named::nothing;
  return S_ISDIR(found.st_mode) ? Named::folder : Named::file;
}

// A folder opened for looking at names in it, closed when it goes.
struct HeldFolder {
  HeldFolder() = default;
  HeldFolder(const HeldFolder &) = delete;
  HeldFolder &operator=(const HeldFolder &) = delete;
  ~HeldFolder() { let_go(); }
  void let_go() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  int fd = -1;
};

} // namespace

std::vector<Named> what_each_names(const std::vector<std::string> &paths) {
  std::vector<Named> named;
  named.reserve(paths.size());
  // Once a second path in the folder of the one before comes, that folder is
  // opened: the kernel walks its path once, ".." and links as it always does,
  // and each name of the row is one step inside it. A folder that cannot be
  // opened so, a name that is none ("", ".", "..", a path ending in "/") and
  // a path too long for the kernel are looked at by the whole path.
  std::string_view last; // the folder of the path before
  bool opened = false;   // whether `last` was opened, or tried
  HeldFolder held;
  for (const std::string &path : paths) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view() : std::string_view(path).substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || path.size() >= PATH_MAX) {
      named.push_back(named_in(AT_FDCWD, path.c_str()));
      continue;
    }
    const std::string_view folder = std::string_view(path).substr(0, slash == 0 ? 1 : slash);
    if (folder != last) {
      held.let_go();
      last = folder;
      opened = false;
    } else if (!opened) {
      held.fd = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      opened = true;
    }
    named.push_back(held.fd >= 0 ? named_in(held.fd, name.data())
                                 : named_in(AT_FDCWD, path.c_str()));
  }
  return named;
}

} // namespace kolvex
