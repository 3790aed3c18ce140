// Saving: the names of the temporaries that replace include files.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

/// The names of the temporary files that replace include files, made and
/// recognised here alone. `tag` is the writing process's number, with the
/// try after a dash when that name was taken; the short form, for a name
/// too long to take the suffix, names only the folder.
///   ("a.inc", "4711") => "a.inc.kolvex-4711";  short form => ".kolvex-4711"
std::string temporary_name(std::string_view name, std::string_view tag, bool short_form = false);

/// What `temporary_name` made `name` from: true, and in `of` the include
/// file's name ("" for the short form), for a temporary's name.
///   "a.inc.kolvex-4711" => "a.inc";  ".kolvex-4711-2" => "";  "a.kolvex-x" => false
bool is_temporary_name(std::string_view name, std::string_view *of = nullptr);

} // namespace kolvex
