#include "core/path.h"

namespace kolvex {
namespace {

// "/" ends a folder in both styles: Windows itself takes it as "\" does, so a
// list line's folders never reach past the list file's folder.
bool ends_folder(char c, Style style) {
  return c == '\\' || c == '/' || (style == Style::windows && c == ':');
}

// Whether the byte at `i`, a lead byte, takes the next one as its second
// byte. On POSIX a "/" never does: the system ends a folder there whatever
// byte comes before it.
bool pairs_with_next(std::string_view path, size_t i, const Rules &rules) {
  return rules.lead[static_cast<unsigned char>(path[i])] && i + 1 < path.size() &&
         !(rules.style == Style::posix && path[i + 1] == '/');
}

// The 1-based position of the last byte for which `is_wanted` holds, skipping
// the trailing bytes of double-byte characters; 0 if there is none.
template <typename Predicate>
size_t last_position(std::string_view path, const Rules &rules, Predicate is_wanted) {
  size_t last = 0;
  if (rules.lead.none()) {
    for (size_t i = path.size(); i > 0; --i)
      if (is_wanted(path[i - 1]))
        return i;
    return 0;
  }
  for (size_t i = 0; i < path.size(); ++i) {
    if (pairs_with_next(path, i, rules))
      ++i;
    else if (is_wanted(path[i]))
      last = i + 1;
  }
  return last;
}

// Whether the byte at 0-based `index` is the second byte of a double-byte
// character.
bool is_trailing_byte(std::string_view path, size_t index, const Rules &rules) {
  if (rules.lead.none())
    return false;
  size_t i = 0;
  while (i < index)
    i += pairs_with_next(path, i, rules) ? 2 : 1;
  return i > index;
}

size_t last_folder_end(std::string_view path, const Rules &rules) {
  return last_position(path, rules,
                       [style = rules.style](char c) { return ends_folder(c, style); });
}

} // namespace

char separator(Style style) { return style == Style::windows ? '\\' : '/'; }

size_t system_name_at(std::string_view path, const Rules &rules) {
  if (rules.style == Style::posix) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
  }
  return last_folder_end(path, rules);
}

std::string_view system_folder(std::string_view path, const Rules &rules) {
  size_t at = system_name_at(path, rules);
  if (rules.style == Style::posix && at > 1)
    --at; // "/m/a" => "/m", but "/a" => "/"
  return path.substr(0, at);
}

std::string_view name_part(std::string_view path, const Rules &rules) {
  return path.substr(last_folder_end(path, rules));
}

std::string_view folder_part(std::string_view path, const Rules &rules) {
  size_t i = last_folder_end(path, rules);
  // The last delimiter stays when it is a drive's colon or follows a root,
  // a drive or another delimiter: "C:\", "/", "\\".
  if (i > 1 && path[i - 1] != ':' &&
      !(ends_folder(path[i - 2], rules.style) && !is_trailing_byte(path, i - 2, rules)))
    --i;
  return path.substr(0, i);
}

std::string_view extension_part(std::string_view path, const Rules &rules) {
  size_t i = last_position(
      path, rules, [style = rules.style](char c) { return c == '.' || ends_folder(c, style); });
  if (i > 0 && path[i - 1] == '.')
    return path.substr(i - 1);
  return {};
}

std::string_view strip_model_suffix(std::string_view s) {
  return first_position(".t3d", s) >= 2 ? s.substr(0, s.size() - 4) : s;
}

std::string_view base_name(std::string_view entry, const Rules &rules) {
  return strip_model_suffix(name_part(entry, rules));
}

std::string include_path(std::string_view folder, std::string_view base, Style style) {
  std::string path;
  path.reserve(folder.size() + base.size() + 5);
  path += folder;
  path += separator(style);
  path += base;
  path += ".inc";
  return path;
}

std::string posix_full_path(std::string_view path, std::string_view current_folder) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined = current_folder;
    joined += '/';
  }
  joined += path;

  std::string result;
  size_t i = 0;
  while (i < joined.size()) {
    size_t end = joined.find('/', i);
    if (end == std::string::npos)
      end = joined.size();
    std::string_view step(joined.data() + i, end - i);
    if (!step.empty() && step != ".") {
      result += '/';
      result += step;
    }
    i = end + 1;
  }
  return result.empty() ? "/" : result;
}

} // namespace kolvex
