/*
 * Makes the include file of each chosen entry: works out its path and base name, puts the name
 * into the template and saves the result. The template's line breaks and placeholder positions are
 * worked out once, so each file costs only a copy into a buffer that the writer reuses. generate()
 * runs the entries through one IncludeWriter in order and asks before each whether to go on.
 */
#include "core/generate.h"

#include "core/encoding.h"

namespace kolvex {

Template::Template(std::string_view text, const LeadBytes &lead, std::string refused)
    : text_(with_crlf_breaks(text)), cuts_(find_all(text_, placeholder, lead)),
      refused_(std::move(refused)) {}

// The view returned points into the template or into `out`, so it holds only until either changes.
std::string_view Template::render(std::string_view base, std::string &out) const {
  if (cuts_.empty())
    return text_;
  std::string_view text = text_;
  out.clear();
  size_t done = 0;
  for (size_t at : cuts_) {
    out += text.substr(done, at - done);
    out += base;
    // The placeholder is 13 bytes long: in "x/[NAZWA_PLIKU].inc" the cut is at 2 and copying
    // resumes at 15, so base "c" gives "x/c.inc".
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
  // The path's name is made from these same converted bytes, so the file and the name written into
  // the template agree.
  file.base = strip_model_suffix(*held);
  file.path = folder;
  file.path += separator(rules.style);
  file.path += rules.code_page->to_utf8(file.base + ".inc");
  return file;
}

Written IncludeWriter::write(std::string_view entry) {
  const IncludeFile file = include_file_for(entry, list_file_mode_, chosen_path_, rules_);
  // Both refusals come before save(), so such an entry leaves the disk untouched; the path is
  // worked out first because the message names it.
  if (!template_.refused().empty())
    throw create_error(run_->disk.full_path(file.path), template_.refused());
  if (!file.held)
    throw create_error(run_->disk.full_path(file.path),
                       unheld_name_text(rules_.code_page->number(), run_->disk.language()));
  return save(*run_, file.path, template_.render(file.base, bytes_));
}

size_t generate(const Choice &choice, bool list_file_mode, Template file_template, Disk &disk,
                const Rules &rules, const Progress &progress, Tally *tally) {
  const ModelList &models = choice.models;
  IncludeWriter writer(std::move(file_template), disk, rules, list_file_mode, choice.chosen_path);
  for (size_t done = 0; done < models.size(); ++done) {
    // Asked with the number of files already done, so a stop returns that count and keeps those
    // files. There is no call after the last one.
    if (progress && !progress(done, models.size()))
      return done;
    const Written written = writer.write(models[done]);
    if (tally)
      ++(written == Written::unchanged ? tally->unchanged : tally->written);
  }
  return models.size();
}

} // namespace kolvex
