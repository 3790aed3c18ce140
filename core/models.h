// Choosing models: the dialog's choice becomes the model list, either the
// chosen files themselves or the lines of one list file.
#pragma once

#include "core/file_system.h"
#include "core/path.h"

#include <string>
#include <vector>

namespace kolvex {

/// The entries shown in the window's list, in order. Each keeps its exact
/// bytes, whether or not they are valid text.
using ModelList = std::vector<std::string>;

/// The open-file dialog as choosing models sees it.
class OpenFileDialog {
public:
  virtual ~OpenFileDialog() = default;
  /// Shows the dialog; true when the user confirmed a choice.
  virtual bool execute() = 0;
  /// The full paths of the confirmed choice, in the dialog's order.
  virtual std::vector<std::string> files() const = 0;
  /// The chosen path: the first of files(), kept across cancelled dialogs.
  virtual std::string file_name() const = 0;
};

/// What the rules need to know of the host.
struct Rules {
  Style style = native_style;
  LeadBytes lead;
};

/// The model list read from a list file's bytes: a UTF-8 byte-order mark at
/// the very start is skipped, then every line is an entry after the model
/// suffix rule.  "a.t3d\r\nb\r\n\r\nsub\\c.t3d" => {"a", "b", "", "sub\\c"}
ModelList models_from_list(std::string_view bytes);

/// Shows the dialog and, on a confirmed choice, rebuilds `models` and sets
/// `list_file_mode`: one file whose extension part is exactly ".txt" is a
/// list file, anything else is models. A cancel changes nothing. A list file that cannot be
/// read throws, leaving `models` empty and `list_file_mode` true.
void choose_models(OpenFileDialog &dialog, FileSystem &fs, const Rules &rules, ModelList &models,
                   bool &list_file_mode);

} // namespace kolvex
