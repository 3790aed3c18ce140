// Kolvex's own texts through gettext, from the catalogue installed beside
// the program: <prefix>/share/locale/<language>/LC_MESSAGES/kolvex.mo.
#include "host/host.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <string>
#include <unistd.h>

namespace kolvex {
namespace {

constexpr char domain[] = "kolvex";
bool translated = false;

// The folder of the catalogues of an installed program: ../share/locale from
// the program's own folder, wherever the package or the build put it.
std::string catalogue_folder() {
  char path[4096];
  const ssize_t size = ::readlinkat(AT_FDCWD, "/proc/self/exe", path, sizeof path);
  if (size <= 0 || size == static_cast<ssize_t>(sizeof path))
    return "/usr/share/locale";
  std::string program(path, static_cast<std::size_t>(size));
  return program.substr(0, program.rfind('/')) + "/../share/locale";
}

} // namespace

void use_own_texts() {
  translated = host_language() == Language::polish;
  if (!translated)
    return;
  // The language is the one Kolvex's reasons speak, never another that
  // LANGUAGE names. gettext reads LANGUAGE but under the "C" locale, which is
  // what a Polish locale the system has not made falls back to; C.UTF-8
  // speaks English as "C" does and lets it.
  if (const char *messages = std::setlocale(LC_MESSAGES, nullptr);
      messages && std::strcmp(messages, "C") == 0)
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  ::setenv("LANGUAGE", "pl", 1);
  ::bindtextdomain(domain, catalogue_folder().c_str());
  // Kolvex writes UTF-8, whatever the locale's code set.
  ::bind_textdomain_codeset(domain, "UTF-8");
}

const char *own_text(const char *english) {
  return translated ? ::dgettext(domain, english) : english;
}

} // namespace kolvex
