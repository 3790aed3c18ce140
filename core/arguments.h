// The files that a program is given on its command line: each must name a
// file, checked before anything is written.
#pragma once

#include "core/path.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// Whether an argument's name part can name a file: neither empty, "." nor
/// "..". Anything else would make an include file named after a folder.
///   "a.t3d", "d/a.t3d" => true;  "", ".", "/", "d/", "a/.." => false
bool has_file_name(std::string_view argument, const Rules &rules);

/// The first of the file arguments, as typed, that names no file: one
/// without a file name, or one that `is_file` (the system's look) does not
/// find as a file: missing or a folder. A single
/// argument whose extension is exactly ".txt" is a list file and is left to
/// the open error of reading it. An argument that `is_folder`, when given,
/// takes for a folder names the models in it. Null when each names a file.
///   {"a.t3d"} (a file) => null;  {"a.t3d", "d"} (a folder) => "d";  {"x.txt"} (missing) => null
///   {"a.t3d", "d"}, "d" a folder to `is_folder` => null
const std::string *
first_naming_no_file(const std::vector<std::string> &arguments, const Rules &rules,
                     const std::function<bool(const std::string &)> &is_file,
                     const std::function<bool(const std::string &)> &is_folder = {});

/// Whether a Windows program's argument asks for its help, as Windows
/// programs take it: "/?", "-?", "/h" and "/help", in any case.
///   "/?", "-?", "/H", "/Help" => true;  "/h.t3d", "-h", "/helpme", "h" => false
bool is_windows_help_spelling(std::string_view argument);

} // namespace kolvex
