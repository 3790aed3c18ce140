#include "core/generate.h"

namespace kolvex {

Template::Template(std::string_view text, const LeadBytes &lead) {
  std::string joined = join_lines(split_lines(text));
  size_t done = 0;
  for (size_t at : find_all(joined, placeholder, lead)) {
    pieces_.push_back(joined.substr(done, at - done));
    done = at + placeholder.size();
  }
  pieces_.push_back(joined.substr(done));
}

void Template::render(std::string_view base, std::string &out) const {
  out.clear();
  out += pieces_.front();
  for (size_t i = 1; i < pieces_.size(); ++i) {
    out += base;
    out += pieces_[i];
  }
  // The template's own breaks are already CR LF; only a base name that holds
  // a line break or NUL changes the lines.
  if (pieces_.size() > 1 && base.find_first_of(std::string_view("\r\n\0", 3)) != base.npos)
    out = join_lines(split_lines(out));
}

std::string include_path_for(std::string_view entry, bool list_file_mode,
                             std::string_view chosen_path, const Rules &rules) {
  std::string_view folder = folder_part(list_file_mode ? chosen_path : entry, rules);
  return include_path(folder, base_name(entry, rules), rules.style);
}

size_t generate(const Choice &choice, const Template &file_template, FileSystem &fs,
                const Rules &rules, const Progress &progress) {
  const ModelList &models = choice.models;
  fs.start_run();
  std::string bytes;
  for (size_t done = 0; done < models.size(); ++done) {
    if (progress && !progress(done, models.size()))
      return done;
    const std::string &entry = models[done];
    file_template.render(base_name(entry, rules), bytes);
    const std::string path =
        include_path_for(entry, choice.list_file_mode, choice.chosen_path, rules);
    fs.write(path, bytes);
  }
  return models.size();
}

} // namespace kolvex
