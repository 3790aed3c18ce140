// Choosing models: the chosen files become the model list, either the files
// themselves or the lines of one list file.
#pragma once

#include "core/file_system.h"
#include "core/path.h"

#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// The entries shown in the window's list, in order. Each keeps its exact
/// bytes, whether or not they are valid text.
using ModelList = std::vector<std::string>;

/// What a confirmed choice of files makes: the models and the chosen path
/// (the first chosen file). Whether they came from a list file is the
/// caller's flag, which choose_models() sets.
struct Choice {
  ModelList models;
  std::string chosen_path;
};

/// Calls `each` with every entry of a list file's bytes, in order, keeping
/// none of them; stops when `each` returns false. A UTF-8 byte-order mark at
/// the very start is skipped, then every line is an entry after the model
/// suffix rule.
template <typename Each> void for_each_model_in_list(std::string_view bytes, Each each) {
  constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
  if (bytes.substr(0, utf8_mark.size()) == utf8_mark)
    bytes.remove_prefix(utf8_mark.size());
  for_each_line(bytes, [&](std::string_view line) { return each(strip_model_suffix(line)); });
}

/// The model list read from a list file's bytes, as for_each_model_in_list()
/// gives it.  "a.t3d\r\nb\r\n\r\nsub\\c.t3d" => {"a", "b", "", "sub\\c"}
ModelList models_from_list(std::string_view bytes);

/// Whether the chosen files are a list file: exactly one file whose
/// extension part is exactly ".txt", byte for byte.
///   {"/l/models.txt"} => true;  {"/l/list.TXT"} => false;  {"/a.txt", "/b.txt"} => false
bool is_list_file(const std::vector<std::string> &files, const Rules &rules);

/// The choice that confirmed `files` make (full paths, at least one): a list
/// file gives its lines, read through `fs`; anything else gives the files
/// themselves, in order. `list_file_mode` is set to whether `files` are a
/// list file before it is read, so a list file that cannot be read (which
/// throws Error) leaves it true.
Choice choose_models(std::vector<std::string> files, FileSystem &fs, const Rules &rules,
                     bool &list_file_mode);

} // namespace kolvex
