// The open-file dialog as the window's choosing sees it; each front end
// supplies its toolkit's dialog.
#pragma once

#include <string>
#include <vector>

namespace kolvex::ui {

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

} // namespace kolvex::ui
