#include "core/models.h"

namespace kolvex {

ModelList list_models(std::string_view bytes, const Rules &rules) {
  ModelList models;
  for_each_listed_model(bytes, rules, [&](std::string_view model) {
    models.emplace_back(model);
    return true;
  });
  return models;
}

bool is_list_file(const std::vector<std::string> &files, const Rules &rules) {
  return files.size() == 1 && extension_part(files.front(), name_rules(rules)) == ".txt";
}

Choice choose_models(std::vector<std::string> files, Disk &disk, const Rules &rules,
                     bool &list_file_mode) {
  Choice choice;
  if (!files.empty())
    choice.chosen_path = files.front();
  list_file_mode = is_list_file(files, rules);
  if (list_file_mode)
    choice.models = list_models(disk.read(choice.chosen_path), rules);
  else
    choice.models = std::move(files);
  return choice;
}

} // namespace kolvex
