#include "core/generate.h"

#include "core/encoding.h"

namespace kolvex {

Template::Template(std::string_view text, const LeadBytes &lead, std::string refused)
    : text_(with_crlf_breaks(text)), cuts_(find_all(text_, placeholder, lead)),
      refused_(std::move(refused)) {}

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

} // namespace kolvex
