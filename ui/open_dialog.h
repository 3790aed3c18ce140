// The open-file dialog as the window's session sees it; each front end
// supplies its toolkit's dialog.
#pragma once

#include <string>
#include <vector>

namespace kolvex::ui {

class OpenFileDialog {
public:
  virtual ~OpenFileDialog() = default;
  /// Shows the dialog, its file name field starting with `file_name`: the
  /// full paths of a confirmed choice in the dialog's order, or none when the
  /// user cancelled or the dialog failed.
  virtual std::vector<std::string> execute(const std::string &file_name) = 0;
};

} // namespace kolvex::ui
