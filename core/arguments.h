// The files that a program is given on its command line: each must name a
// file, checked before anything is written.
#pragma once

#include "core/path.h"

#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// Whether an argument's name part can name a file: neither empty, "." nor
/// "..". Anything else would make an include file named after a folder.
///   "a.t3d", "d/a.t3d" => true;  "", ".", "/", "d/", "a/.." => false
bool has_file_name(std::string_view argument, const Rules &rules);

/// What the system finds at an argument's path, following links: nothing
/// it can reach, a file (anything but a folder), or a folder.
enum class Named : unsigned char { nothing, file, folder };

/// The first of the file arguments, as typed, that names no file: one
/// without a file name, or one that the system's look (`named`, one for
/// each argument) does not find as a file: missing or a folder. A single
/// argument whose extension is exactly ".txt" is a list file and is left to
/// the open error of reading it. With `folders`, an argument that is a
/// folder names the models in it. Null when each names a file.
///   {"a.t3d"} (a file) => null;  {"a.t3d", "d"} (a folder) => "d";  {"x.txt"} (missing) => null
///   {"a.t3d", "d"}, "d" a folder, with `folders` => null
const std::string *first_naming_no_file(const std::vector<std::string> &arguments,
                                        const std::vector<Named> &named, const Rules &rules,
                                        bool folders = false);

/// Whether a Windows program's argument asks for its help, as Windows
/// programs take it: "/?", "-?", "/h" and "/help", in any case.
///   "/?", "-?", "/H", "/Help" => true;  "/h.t3d", "-h", "/helpme", "h" => false
bool is_windows_help_spelling(std::string_view argument);

} // namespace kolvex
