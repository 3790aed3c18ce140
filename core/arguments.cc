/*
 * Judges command-line arguments by their text and by lookups the caller has already made, handed
 * in as `named`.
 */
#include "core/arguments.h"

#include "core/models.h"

namespace kolvex {

bool has_file_name(std::string_view argument, const Rules &rules) {
  std::string_view name = name_part(argument, name_rules(rules));
  return !name.empty() && name != "." && name != "..";
}

// The result points into `arguments`, so it lasts only as long as that vector stays unchanged.
// `named` is indexed unchecked and needs an entry for each argument.
const std::string *first_naming_no_file(const std::vector<std::string> &arguments,
                                        const std::vector<Named> &named, const Rules &rules,
                                        bool folders) {
  // A list file skips only the `named` test; it still needs a file name.
  const bool list_file = is_list_file(arguments, rules);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (folders && named[i] == Named::folder)
      continue;
    else if (!has_file_name(arguments[i], rules) || (!list_file && named[i] != Named::file))
      return &arguments[i];
  return nullptr;
}

bool is_windows_help_spelling(std::string_view argument) {
  std::string lower(argument);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return lower == "/?" || lower == "-?" || lower == "/h" || lower == "/help";
}

} // namespace kolvex
