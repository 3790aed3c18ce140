#include "core/text.h"

namespace kolvex {

LeadBytes lead_bytes_in(std::initializer_list<std::pair<unsigned char, unsigned char>> ranges) {
  LeadBytes lead;
  for (auto [first, last] : ranges)
    for (unsigned c = first; c <= last; ++c)
      lead.set(c);
  return lead;
}

LineList split_lines(std::string_view text) {
  LineList lines;
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), i);
    if (end == std::string_view::npos)
      end = text.size();
    lines.emplace_back(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '\r')
      ++i;
    if (i < text.size() && text[i] == '\n')
      ++i;
  }
  return lines;
}

std::string join_lines(const LineList &lines) {
  size_t size = 0;
  for (const std::string &line : lines)
    size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string &line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

size_t first_position(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || text.empty())
    return 0;
  size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::vector<size_t> find_all(std::string_view text, std::string_view pattern,
                             const LeadBytes &lead) {
  std::vector<size_t> found;
  if (pattern.empty())
    return found;
  if (lead.none()) {
    for (size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size()))
      found.push_back(at);
    return found;
  }
  // Walk character by character so that a trailing byte is never a start.
  for (size_t i = 0; i + pattern.size() <= text.size();) {
    if (text.compare(i, pattern.size(), pattern) == 0) {
      found.push_back(i);
      i += pattern.size();
    } else {
      i += lead[static_cast<unsigned char>(text[i])] && i + 1 < text.size() ? 2 : 1;
    }
  }
  return found;
}

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement, const LeadBytes &lead) {
  std::string result;
  size_t done = 0;
  for (size_t at : find_all(text, pattern, lead)) {
    result.append(text, done, at - done);
    result += replacement;
    done = at + pattern.size();
  }
  result.append(text, done);
  return result;
}

} // namespace kolvex
