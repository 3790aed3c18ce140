/*
 * Sorts a command line into a request for a text or a list of files. options_end() finds the first
 * "--"; asked_by() looks only before it and files_named() removes it, so both agree on where
 * options stop. Nothing is kept between calls.
 */
#include "ui/program.h"
#include "core/arguments.h"
#include "host/host.h"

namespace kolvex::ui {

Asked asked_by(const std::vector<std::string> &arguments) {
  for (size_t i = 0; i < options_end(arguments); ++i) {
    const std::string &argument = arguments[i];
#ifdef _WIN32
    // Elsewhere "/help" can be a path, so there it stays a file.
    if (is_windows_help_spelling(argument))
      return Asked::help;
#endif
    if (argument == "--help")
      return Asked::help;
    if (argument == "--version")
      return Asked::version;
  }
  // An unknown option such as "-h" also ends here and counts as a file.
  return Asked::window;
}

size_t options_end(const std::vector<std::string> &arguments) {
  size_t i = 0;
  while (i < arguments.size() && arguments[i] != "--")
    ++i;
  return i;
}

std::vector<std::string> files_named(std::vector<std::string> arguments) {
  // Without a "--", end equals the size, and erasing at end() would be undefined.
  if (size_t end = options_end(arguments); end < arguments.size())
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(end));
  return arguments;
}

std::string asked_text(Asked asked) {
  if (asked == Asked::version)
    return "kolvex " KOLVEX_VERSION "\n";
  // Any other value, Asked::window included, gets the help.
  return own_text("Usage: kolvex [FILE]...\n"
                  "Opens the Kolvex window, which writes one include file (.inc) per model (.t3d)\n"
                  "from a template. The FILEs are chosen at start, as a drop of them is: models,\n"
                  "or one list file (.txt) that names models line by line; a folder stands for\n"
                  "every model beneath it. Each must name an existing file or folder; else the\n"
                  "window starts with none and says which does not.\n"
                  "\n"
                  "  --help     print this help and exit\n"
                  "  --version  print the version and exit\n"
                  "  --         end the options: every argument after it is a FILE\n"
                  "\n"
                  "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n");
}

} // namespace kolvex::ui
