#include "core/generate.h"

namespace kolvex {

Template::Template(std::string_view text, const LeadBytes &lead)
    : text_(with_crlf_breaks(text)), cuts_(find_all(text_, placeholder, lead)) {}

std::string_view Template::render(std::string_view base, std::string &out) const {
  if (cuts_.empty())
    return text_;
  std::string_view text = text_;
  out.clear();
  size_t done = 0;
  for (size_t at : cuts_) {
    out += text.substr(done, at - done);
    out += base;
    done = at + placeholder.size();
  }
  out += text.substr(done);
  // The template's own breaks are already CR LF; only a base name that holds
  // a line break or NUL changes the lines.
  if (base.find_first_of(std::string_view("\r\n\0", 3)) != base.npos)
    out = with_crlf_breaks(out);
  return out;
}

std::string include_path_for(std::string_view entry, bool list_file_mode,
                             std::string_view chosen_path, const Rules &rules) {
  std::string_view folder = folder_part(list_file_mode ? chosen_path : entry, rules);
  return include_path(folder, base_name(entry, rules), rules.style);
}

void IncludeWriter::write(std::string_view entry) {
  std::string_view bytes = template_.render(base_name(entry, rules_), bytes_);
  fs_.write(include_path_for(entry, list_file_mode_, chosen_path_, rules_), bytes);
}

size_t generate(const Choice &choice, bool list_file_mode, const Template &file_template,
                FileSystem &fs, const Rules &rules, const Progress &progress) {
  const ModelList &models = choice.models;
  IncludeWriter writer(file_template, fs, rules, list_file_mode, choice.chosen_path);
  for (size_t done = 0; done < models.size(); ++done) {
    if (progress && !progress(done, models.size()))
      return done;
    writer.write(models[done]);
  }
  return models.size();
}

} // namespace kolvex
