// The parts of a model's path: name, folder, extension and base name, and the
// include file's path built from them. Free functions over byte strings.
#pragma once

#include "core/text.h"

#include <string>
#include <string_view>

namespace kolvex {

class CodePage;

/// Which bytes end a folder and which one joins folder and name.
///   windows: "\", "/" and ":" end a folder; joins with "\".
///   posix:   "/" and "\" end a folder, ":" is an ordinary byte; joins with "/".
enum class Style { windows, posix };

/// The host's rules for names: which bytes end a folder, which bytes start
/// a double-byte character of its code page, and, on Windows, the code page
/// that names in UTF-8 pass through for the suffix rule and the template
/// (null where names are the code page's own bytes). The host's own come
/// from host_rules().
struct Rules {
  Style style = Style::posix;
  LeadBytes lead;
  const CodePage *code_page = nullptr;
};

/// The rules for names as the program holds them. With a code page names are
/// UTF-8, no byte of whose characters is a delimiter: no lead bytes apply.
inline Rules name_rules(const Rules &rules) {
  return rules.code_page ? Rules{rules.style, {}, nullptr} : rules;
}

/// The byte placed between a folder and a name.  windows => '\\', posix => '/'.
char separator(Style style);

/// The text after the last folder delimiter.
///   windows: "C:\m\a.t3d" => "a.t3d";  "C:" => ""
///   posix:   "/m/a.t3d"   => "a.t3d";  "v1:f.t3d" => "v1:f.t3d"
std::string_view name_part(std::string_view path, const Rules &rules);

/// The text before the last folder delimiter, which is kept when it follows a
/// root or another delimiter.
///   windows: "C:\m\a.t3d" => "C:\m";  "C:\a.t3d" => "C:\";  "C:a.t3d" => "C:"
///            "\\srv\share\a.t3d" => "\\srv\share";  "a.t3d" => ""
///   posix:   "/m/a.t3d" => "/m";  "/a.t3d" => "/";  "l/\x81/evil" => "l/\x81" (GBK)
std::string_view folder_part(std::string_view path, const Rules &rules);

/// Where the name begins in a path as the system itself splits it: after the
/// last "/" on POSIX, where every other byte is part of a name ("\" too, and
/// the second byte of a double-byte character); as `name_part` on Windows.
///   posix:   "/m/a\\b.inc" => 3;  "\x81/evil.inc" => 2;  "a.inc" => 0
///   windows: "C:\\m\\a.inc" => 5
size_t system_name_at(std::string_view path, const Rules &rules);

/// The folder that the system opens for a path: its text before the name,
/// less the delimiter unless that is the root. "" is the current folder.
///   posix:   "/m/a.inc" => "/m";  "/a.inc" => "/";  "a.inc" => "";  "m//a" => "m/"
///   windows: "C:\\m\\a.inc" => "C:\\m\\"
std::string_view system_folder(std::string_view path, const Rules &rules);

/// The text from the last dot of the name, the dot included, or "".
///   "C:\l\list.txt" => ".txt";  "C:\d.x\list" => "";  "a." => "."
std::string_view extension_part(std::string_view path, const Rules &rules);

/// The model suffix rule: the string less its last four bytes when ".t3d"
/// first occurs at position 2 or later, else the string unchanged.
///   "a.t3d" => "a";  "x.t3d.bak" => "x.t3d";  "a.t3dx" => "a.";  ".t3d" => ".t3d"
std::string_view strip_model_suffix(std::string_view s);

/// The model suffix rule applied to the name part.  "C:\m\a.T3D" => "a.T3D"
std::string_view base_name(std::string_view entry, const Rules &rules);

/// folder + separator + base + ".inc".  ("C:\", "a") => "C:\\a.inc"
std::string include_path(std::string_view folder, std::string_view base, Style style);

/// An absolute POSIX path for messages: `path` taken against `current_folder`,
/// without "." steps and repeated slashes. ".." stays: through a link it
/// leads elsewhere than folding it as text would.
///   ("a/../b.txt", "/w") => "/w/a/../b.txt";  ("/x//./y", "/w") => "/x/y"
std::string posix_full_path(std::string_view path, std::string_view current_folder);

} // namespace kolvex
