/*
 * Turns the bytes of list files and templates into text. A byte-order mark picks the decoder, and
 * the decoded result is UTF-8. For templates, template_from_file decides whether the bytes need
 * decoding at all and hands UTF-8 on to template_from_utf8, which converts it to the code page or
 * returns a reason for refusing it. The functions share no state.
 */
#include "core/encoding.h"

namespace kolvex {
namespace {

// Splits the character into groups of six bits from the right. U+0142 gives 0xC5 (0xC0 | 5) and
// 0x82 (0x80 | 2). It checks nothing, so callers must pass no surrogates.
void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t replacement = 0xFFFD;

std::string from_utf16(std::string_view bytes, bool big_endian) {
  std::string text;
  text.reserve(bytes.size());
  // Reads two bytes, so at + 1 must lie inside the text. The unsigned casts keep bytes from 0x80
  // up from turning negative.
  auto unit = [&](size_t at) -> char32_t {
    auto first = static_cast<unsigned char>(bytes[at]),
         second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only the unpaired half is replaced; the unit after it is decoded on its own in the next
    // round.
    append_utf8(text, c >= 0xD800 && c < 0xE000 ? replacement : c);
  }
  if (i < bytes.size())
    append_utf8(text, replacement);
  return text;
}

} // namespace

Mark mark_of(std::string_view bytes) {
  // substr() cuts off at the end, so texts shorter than a mark simply do not match.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return Mark::utf8;
  if (bytes.substr(0, 2) == "\xFF\xFE")
    return Mark::utf16le;
  if (bytes.substr(0, 2) == "\xFE\xFF")
    return Mark::utf16be;
  return Mark::none;
}

std::string decoded_text(std::string_view bytes, Mark mark) {
  switch (mark) {
  case Mark::none:
    break;
  case Mark::utf8:
    return std::string(bytes.substr(3));
  case Mark::utf16le:
  case Mark::utf16be:
    return from_utf16(bytes.substr(2), mark == Mark::utf16be);
  }
  return std::string(bytes);
}

bool is_utf8_beyond_ascii(std::string_view bytes) {
  bool beyond = false;
  for (size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The shortest form only, no surrogates, nothing past U+10FFFF.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > bytes.size())
      return false;
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    // The second byte's range rules out overlong forms (0xE0 0x80), surrogates (0xED 0xA0) and
    // values past the limit (0xF4 0x90).
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high)
      return false;
    for (size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
        return false;
    beyond = true;
    i += length;
  }
  return beyond;
}

TemplateText template_from_file(std::string_view bytes, const Rules &rules, Language language) {
  Mark mark = mark_of(bytes);
  // Plain ASCII and bytes that are not valid UTF-8, such as a lone 0xB3, also pass unchanged.
  if (mark == Mark::none && !(rules.code_page && is_utf8_beyond_ascii(bytes)))
    return {std::string(bytes), {}};
  return template_from_utf8(decoded_text(bytes, mark), rules, language);
}

TemplateText template_from_utf8(std::string_view text, const Rules &rules, Language language) {
  if (!rules.code_page)
    return {std::string(text), {}};
  if (std::optional<std::string> held = rules.code_page->from_utf8(text))
    return {std::move(*held), {}};
  return {{}, unheld_template_text(rules.code_page->number(), language)};
}

} // namespace kolvex
