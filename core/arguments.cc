#include "core/arguments.h"

#include "core/models.h"

namespace kolvex {

bool has_file_name(std::string_view argument, const Rules &rules) {
  std::string_view name = name_part(argument, name_rules(rules));
  return !name.empty() && name != "." && name != "..";
}

const std::string *first_naming_no_file(const std::vector<std::string> &arguments,
                                        const Rules &rules,
                                        const std::function<bool(const std::string &)> &is_file,
                                        const std::function<bool(const std::string &)> &is_folder) {
  const bool list_file = is_list_file(arguments, rules);
  for (const std::string &argument : arguments)
    if (is_folder && is_folder(argument))
      continue;
    else if (!has_file_name(argument, rules) || (!list_file && !is_file(argument)))
      return &argument;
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
