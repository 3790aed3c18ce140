// The include file of one entry: where it goes, and the template's lines
// with the placeholder replaced by the entry's base name.
#pragma once

#include "core/disk.h"
#include "core/models.h"
#include "core/save.h"

#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

inline constexpr std::string_view placeholder = "[NAZWA_PLIKU]";

/// The template that the window starts with, six lines.
inline constexpr std::string_view built_in_template =
    "origin (p2) (p3) (p4)\r\n"
    "rotate 0 (p5) 0\r\n"
    "node 500 0 none model 0 0 0 0 posers/[NAZWA_PLIKU].inc (p1) endmodel\r\n"
    "\r\n"
    "rotate 0 0 0\r\n"
    "endorigin\r\n";

/// A template text worked out once for a whole run: its lines, each ending in
/// CR LF, and where the placeholder falls in them. It holds no more than those
/// bytes and one number per placeholder.
class Template {
public:
  /// `refused`, when not empty, is why the text cannot be written (a
  /// character that the code page cannot hold): each include file then fails
  /// with it, before anything is written.
  explicit Template(std::string_view text, const LeadBytes &lead = {}, std::string refused = {});

  const std::string &refused() const { return refused_; }

  /// The include file's bytes for one base name: identical to joining the
  /// template's lines, replacing every placeholder by `base` and normalising
  /// the line breaks again. They are built in `out` (its capacity is reused),
  /// or are the template's own bytes when it has no placeholder.
  std::string_view render(std::string_view base, std::string &out) const;

private:
  std::string text_;         // the lines, each ending in CR LF
  std::vector<size_t> cuts_; // where each placeholder starts in text_
  std::string refused_;
};

/// The include file's path for one entry: in the list file's folder in list
/// file mode, else in the entry's own folder.
///   ("C:\m\a.t3d", false, "C:\m\a.t3d") => "C:\m\a.inc"
///   ("sub\c",      true,  "C:\l\models.txt") => "C:\l\c.inc"
std::string include_path_for(std::string_view entry, bool list_file_mode,
                             std::string_view chosen_path, const Rules &rules);

/// One entry's include file: its path and the base name that the template
/// takes, in the code page's bytes where rules have one (names are UTF-8
/// then, their folders found by the ASCII delimiters). `held` is false when
/// the code page cannot hold the base name; the path then keeps its
/// characters, for the message.
struct IncludeFile {
  std::string path;
  std::string base;
  bool held = true;
};
IncludeFile include_file_for(std::string_view entry, bool list_file_mode,
                             std::string_view chosen_path, const Rules &rules);

} // namespace kolvex
