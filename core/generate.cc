#include "core/generate.h"

#include "core/encoding.h"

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
  return include_file_for(entry, list_file_mode, chosen_path, rules).path;
}

IncludeFile include_file_for(std::string_view entry, bool list_file_mode,
                             std::string_view chosen_path, const Rules &rules) {
  if (!rules.code_page) {
    std::string_view folder = folder_part(list_file_mode ? chosen_path : entry, rules);
    std::string_view base = base_name(entry, rules);
    return {include_path(folder, base, rules.style), std::string(base)};
  }
  // No byte of a UTF-8 character is an ASCII delimiter, so the folders need
  // no conversion; only the name part meets the code page.
  const Rules utf8 = name_rules(rules);
  std::string_view folder = folder_part(list_file_mode ? chosen_path : entry, utf8);
  std::string_view name = name_part(entry, utf8);
  std::optional<std::string> held = rules.code_page->from_utf8(name);
  if (!held)
    return {include_path(folder, strip_model_suffix(name), rules.style), {}, false};
  IncludeFile file;
  file.base = strip_model_suffix(*held);
  file.path = folder;
  file.path += separator(rules.style);
  file.path += rules.code_page->to_utf8(file.base + ".inc");
  return file;
}

void refuse_template(const Choice &choice, const std::string &refused, FileSystem &fs,
                     const Rules &rules) {
  if (refused.empty() || choice.models.empty())
    return;
  const std::string path =
      include_path_for(choice.models.front(), choice.list_file_mode, choice.chosen_path, rules);
  throw create_error(fs.full_path(path), refused);
}

size_t generate(const Choice &choice, const Template &file_template, FileSystem &fs,
                const Rules &rules, const Progress &progress) {
  const ModelList &models = choice.models;
  std::string bytes;
  for (size_t done = 0; done < models.size(); ++done) {
    if (progress && !progress(done, models.size()))
      return done;
    const std::string &entry = models[done];
    const IncludeFile file =
        include_file_for(entry, choice.list_file_mode, choice.chosen_path, rules);
    if (!file.held)
      throw create_error(fs.full_path(file.path), unheld_name_text(*rules.code_page));
    file_template.render(file.base, bytes);
    fs.write(file.path, bytes);
  }
  return models.size();
}

} // namespace kolvex
