// The system's open-file dialog, configured as the window needs it.
#pragma once

#include "host/host.h"
#include "ui/open_dialog.h"

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <string>
#include <vector>

class TOpenDialog final : public kolvex::ui::OpenFileDialog {
public:
  /// Shows a configured dialog, as GetOpenFileNameW does: true when the user
  /// confirmed a choice, which is then in the dialog's file buffer.
  using Runner = std::function<bool(OPENFILENAMEW &)>;

  /// The characters the file buffer holds, terminators included.
  static constexpr DWORD buffer_size = 65519;

  /// The chosen files' full paths, whole, in UTF-8.
  std::vector<std::string> execute(const std::string &file_name) override;

  void set_owner(HWND owner) { owner_ = owner; }
  /// Replaces how the dialog is shown, for scripted use.
  void set_runner(Runner runner) { runner_ = std::move(runner); }

private:
  HWND owner_ = nullptr;
  Runner runner_;
};
