// Byte-string rules for lines of text, shared by list files, templates and
// include files. Positions count from 1, as the users' tools show them.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// The bytes that start a double-byte character in the system's code page.
/// Empty under single-byte code pages and UTF-8.
using LeadBytes = std::bitset<256>;

/// Lead bytes given as inclusive ranges: {{0x81, 0x9F}, {0xE0, 0xFC}}.
LeadBytes lead_bytes_in(std::initializer_list<std::pair<unsigned char, unsigned char>> ranges);

using LineList = std::vector<std::string>;

/// Splits a text into lines. CR LF, a lone CR and a lone LF each end a line;
/// a break at the very end adds no empty line; a NUL byte ends the text.
///   "a\r\nb"   => {"a", "b"}
///   "a\n\rb"   => {"a", "", "b"}
///   "a\0b"     => {"a"}
LineList split_lines(std::string_view text);

/// Calls `each` with every line of `text` as split_lines() cuts it, in order,
/// keeping none of them; stops when `each` returns false.
template <typename Each> void for_each_line(std::string_view text, Each each) {
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), i);
    if (end == std::string_view::npos)
      end = text.size();
    if (!each(text.substr(i, end - i)))
      return;
    i = end;
    if (i < text.size() && text[i] == '\r')
      ++i;
    if (i < text.size() && text[i] == '\n')
      ++i;
  }
}

/// Every line followed by CR LF.  {"x", ""} => "x\r\n\r\n"; {} => "".
std::string join_lines(const LineList &lines);

/// The lines of `text`, each followed by CR LF: join_lines(split_lines(text))
/// without a list of lines between, so it takes no more than the result.
///   "a\nb" => "a\r\nb\r\n";  "a\0b" => "a\r\n"
std::string with_crlf_breaks(std::string_view text);

/// The 1-based position of the first occurrence of `pattern` in `text`, or 0
/// when it does not occur or either is empty.  ("b", "abc") => 2
size_t first_position(std::string_view pattern, std::string_view text);

/// The 0-based offsets of the non-overlapping occurrences of `pattern`, left
/// to right. A match never starts on the trailing byte of a double-byte
/// character.
std::vector<size_t> find_all(std::string_view text, std::string_view pattern,
                             const LeadBytes &lead = {});

/// `text` with every occurrence of `pattern` replaced, left to right; the
/// replacement is never searched again.  ("[X][X]", "[X]", "a") => "aa"
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement, const LeadBytes &lead = {});

} // namespace kolvex
