/*
 * Shortens UTF-8 text in its middle, counting characters by their first bytes so that none is
 * split. fitted_report calls shortened_name with ever smaller limits, and that passes the quoted
 * part on to shortened.
 */
#include "ui/box_text.h"

namespace kolvex::ui {
namespace {

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte where the `count`th character of `text` starts, or its size.
size_t after_characters(std::string_view text, size_t count) {
  size_t at = 0;
  // `count` goes down only at a byte that starts a character, because && skips the rest for the
  // others.
  for (; at < text.size(); ++at)
    if (!continues(text[at]) && count-- == 0)
      break;
  return at;
}

size_t characters(std::string_view text) {
  size_t count = 0;
  for (char byte : text)
    count += !continues(byte);
  return count;
}

} // namespace

std::string shortened(std::string_view text, size_t longest) {
  const size_t count = characters(text);
  if (count <= longest)
    return std::string(text);
  std::string shown(text.substr(0, after_characters(text, longest / 2)));
  // For "abcde" and 4, the head ends at character 2 and the tail starts at character 5 - 2 = 3:
  // "ab…de".
  return shown.append("\u2026").append(text.substr(after_characters(text, count - longest / 2)));
}

std::string shortened_name(std::string_view text, size_t longest) {
  size_t first = text.find('"'), last = text.rfind('"');
  // One quote is found at the same place from both ends; with none, both are npos already.
  if (first == last) // no two quotes
    first = last = std::string_view::npos;
  const size_t start = first == std::string_view::npos ? 0 : first + 1;
  const std::string_view name =
      text.substr(start, last == std::string_view::npos ? std::string_view::npos : last - start);
  std::string shown(text.substr(0, start));
  return shown.append(shortened(name, longest)).append(text.substr(start + name.size()));
}

std::string fitted_report(std::string_view text,
                          const std::function<bool(std::string_view shown)> &fits) {
  // The limits run 1000, 500, 250, 125, 62, 31, 15; at 15 the text is returned without asking
  // `fits`, which ends the loop.
  for (size_t longest = longest_shown_name;; longest /= 2) {
    std::string shown = shortened_name(text, longest);
    if (longest <= 16 || fits(shown))
      return shown;
  }
}

} // namespace kolvex::ui
