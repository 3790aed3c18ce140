// Kolvex's own texts in another language, from a compiled gettext catalogue
// (a .mo file's bytes): the programs on Windows carry po/pl.po so, built in.
// Linux's programs ask gettext itself for the installed catalogue.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

/// The translation of `english` in the catalogue `mo`; `english` itself
/// where the catalogue has none for it, or its bytes are not a catalogue.
///   (pl.mo, "Usage") => "Użycie";  (pl.mo, "Unknown") => "Unknown";  ("", "Usage") => "Usage"
std::string_view catalogue_text(std::string_view mo, std::string_view english);

/// `text` with its first "%s" replaced by `argument`, as printf would fill it.
///   ("Bad %s here", "x") => "Bad x here";  ("No mark", "x") => "No mark"
std::string fill(std::string_view text, std::string_view argument);

} // namespace kolvex
