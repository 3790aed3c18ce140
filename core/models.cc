#include "core/models.h"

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

void choose_models(OpenFileDialog &dialog, FileSystem &fs, const Rules &rules, ModelList &models,
                   bool &list_file_mode) {
  if (!dialog.execute())
    return;
  models.clear();
  std::vector<std::string> files = dialog.files();
  std::string chosen = dialog.file_name();
  if (files.size() == 1 && extension_part(chosen, rules.style, rules.lead) == ".txt") {
    list_file_mode = true;
    models = models_from_list(fs.read(chosen));
  } else {
    list_file_mode = false;
    models = std::move(files);
  }
}

} // namespace kolvex
