// Generating include files: one per model, the template's lines with the
// placeholder replaced by the model's base name.
#pragma once

#include "core/file_system.h"
#include "core/models.h"

#include <functional>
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
/// CR LF, cut where the placeholder falls.
class Template {
public:
  explicit Template(std::string_view text, const LeadBytes &lead = {});

  /// The include file's bytes for one base name, into `out` (its capacity is
  /// reused). Identical to joining the template's lines, replacing every
  /// placeholder by `base` and normalising the line breaks again.
  void render(std::string_view base, std::string &out) const;

private:
  std::vector<std::string> pieces_; // the text around each placeholder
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

/// Fails a run whose template the code page cannot hold (`refused`, the
/// reason) with the create error of its first include file, before any file
/// is written. Nothing happens when there is no model or no reason.
void refuse_template(const Choice &choice, const std::string &refused, FileSystem &fs,
                     const Rules &rules);

/// Told before each include file how many are done out of how many; returns
/// false to stop the run there.
using Progress = std::function<bool(size_t done, size_t total)>;

/// Writes one include file per entry of the choice, in order. A failure
/// throws and ends the run at that entry: the earlier files stay written, the
/// later ones are not. Returns how many entries were done (fewer than all
/// when stopped).
size_t generate(const Choice &choice, const Template &file_template, FileSystem &fs,
                const Rules &rules, const Progress &progress = {});

} // namespace kolvex
