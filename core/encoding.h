// The encodings of names and texts: byte-order marks on list files and
// templates, and the system's code page that names pass through on Windows.
#pragma once

#include "core/language.h"
#include "core/path.h"

#include <optional>
#include <string>
#include <string_view>

namespace kolvex {

/// The system's ANSI code page on Windows, where names are UTF-8 inside the
/// program while the suffix rule, the base name and the template work on the
/// code page's bytes.
class CodePage {
public:
  virtual ~CodePage() = default;
  /// The code page's number, for messages.  1250
  virtual unsigned number() const = 0;
  /// The code page's bytes as UTF-8.
  virtual std::string to_utf8(std::string_view bytes) const = 0;
  /// UTF-8 text in the code page, or nothing when it holds a character that
  /// the code page cannot hold: never a look-alike, never "?".
  virtual std::optional<std::string> from_utf8(std::string_view utf8) const = 0;
};

/// Which byte-order mark a text starts with.
///   "\xFF\xFE" => utf16le;  "\xFE\xFF" => utf16be;  "\xEF\xBB\xBF" => utf8;  else none
enum class Mark { none, utf8, utf16le, utf16be };
Mark mark_of(std::string_view bytes);

/// A text with a byte-order mark as UTF-8, the mark left out. An odd last
/// byte and unpaired surrogates become U+FFFD.  "\xFF\xFE" "a\0" => "a"
std::string decoded_text(std::string_view bytes, Mark mark);

/// Whether `bytes` are valid UTF-8 that holds at least one character
/// beyond ASCII.  "\xC5\x82" => true;  "a" => false;  "\xB3" => false
bool is_utf8_beyond_ascii(std::string_view bytes);

/// A template's bytes for a run, or why there are none.
struct TemplateText {
  std::string bytes;
  std::string refused; // non-empty: the reason no include file can be made
};

/// A template file's bytes: with a byte-order mark decoded into the code page
/// (into UTF-8 without one); without a mark, with a code page, valid UTF-8
/// beyond ASCII is taken as UTF-8, as a list file is; else the bytes as they are.
/// A refusal's reason is in `language`.
///   1250: "\xC5\xBC" => "\xBF";  "\xBF" => "\xBF";  posix: "\xC5\xBC" => "\xC5\xBC"
TemplateText template_from_file(std::string_view bytes, const Rules &rules, Language language);

/// A template typed as UTF-8 text, in the code page (as it is without one).
TemplateText template_from_utf8(std::string_view text, const Rules &rules, Language language);

} // namespace kolvex
