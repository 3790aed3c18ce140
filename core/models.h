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

/// What a confirmed choice of files makes: the models, whether they came from
/// a list file, and the chosen path (the first chosen file).
struct Choice {
  ModelList models;
  bool list_file_mode = false;
  std::string chosen_path;
};

/// The model list read from a list file's bytes: a UTF-8 byte-order mark at
/// the very start is skipped, then every line is an entry after the model
/// suffix rule.  "a.t3d\r\nb\r\n\r\nsub\\c.t3d" => {"a", "b", "", "sub\\c"}
ModelList models_from_list(std::string_view bytes);

/// Whether the chosen files are a list file: exactly one file whose
/// extension part is exactly ".txt", byte for byte.
///   {"/l/models.txt"} => true;  {"/l/list.TXT"} => false;  {"/a.txt", "/b.txt"} => false
bool is_list_file(const std::vector<std::string> &files, const Rules &rules);

/// The choice that confirmed `files` make (full paths, at least one): a list
/// file gives its lines, read through `fs`; anything else gives the files
/// themselves, in order. A list file that cannot be read throws Error.
Choice choose_models(std::vector<std::string> files, FileSystem &fs, const Rules &rules);

} // namespace kolvex
