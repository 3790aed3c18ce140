#include "core/models.h"

#include "core/encoding.h"

namespace kolvex {

ModelList models_from_list(std::string_view bytes) {
  constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
  if (bytes.substr(0, utf8_mark.size()) == utf8_mark)
    bytes.remove_prefix(utf8_mark.size());
  ModelList models = split_lines(bytes);
  for (std::string &line : models)
    line.resize(strip_model_suffix(line).size());
  return models;
}

bool is_list_file(const std::vector<std::string> &files, const Rules &rules) {
  return files.size() == 1 && extension_part(files.front(), name_rules(rules)) == ".txt";
}

Choice choose_models(std::vector<std::string> files, FileSystem &fs, const Rules &rules) {
  Choice choice;
  if (!files.empty())
    choice.chosen_path = files.front();
  choice.list_file_mode = is_list_file(files, rules);
  if (choice.list_file_mode)
    choice.models = list_models(fs.read(choice.chosen_path), rules);
  else
    choice.models = std::move(files);
  return choice;
}

} // namespace kolvex
