/*
 * Splits, joins, searches and replaces in byte strings. split_lines() and with_crlf_breaks() both
 * leave it to for_each_line() where a line ends, so they agree on every kind of break.
 * replace_all() copies the text around the offsets that find_all() returns.
 */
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
  for_each_line(text, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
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

std::string with_crlf_breaks(std::string_view text) {
  // The first pass only measures, so the result is allocated once: "a\nb" needs 3 + 3 = 6 bytes.
  size_t size = 0;
  for_each_line(text, [&](std::string_view line) {
    size += line.size() + 2;
    return true;
  });
  std::string joined;
  joined.reserve(size);
  for_each_line(text, [&](std::string_view line) {
    joined += line;
    joined += "\r\n";
    return true;
  });
  return joined;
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
  // An empty pattern would match without moving on, and the loop below would not end.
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
      // A lead byte is skipped together with its trailing byte. With 0x95 as a lead byte,
      // searching 95 5C 78 5C 78 for 5C 78 steps from 0 to 2 to 3 and finds only 3, not 1.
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
    // The offsets rise and do not overlap, so `at` is never below `done`.
    result.append(text, done, at - done);
    result += replacement;
    done = at + pattern.size();
  }
  result.append(text, done);
  return result;
}

} // namespace kolvex
