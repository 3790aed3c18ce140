#include "core/models.h"

namespace kolvex {

ModelList list_models(std::string_view bytes, const Rules &rules, const Cancel &cancel) {
  // Counted first, so that the list takes what it needs and no more: grown
  // by doubling, it would hold up to three times its size for a moment.
  size_t entries = 0, entry_bytes = 0;
  for_each_listed_model(bytes, rules, [&](std::string_view model) {
    // Looked at now and then: a list of 256 MiB takes a while.
    if ((entries & 0xFFF) == 0 && cancel.requested())
      throw Cancelled();
    ++entries;
    entry_bytes += model.size();
    return true;
  });
  ModelList models;
  models.reserve(entries, entry_bytes);
  for_each_listed_model(bytes, rules, [&](std::string_view model) {
    if ((models.size() & 0xFFF) == 0 && cancel.requested())
      throw Cancelled();
    models.push_back(model);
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
    for (const std::string &file : files)
      choice.models.push_back(file);
  return choice;
}

} // namespace kolvex
