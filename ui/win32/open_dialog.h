// The system's open-file dialog, configured as the window needs it.
#pragma once

#include "host/host.h"
#include "ui/open_dialog.h"

#include <windows.h>

#include <cderr.h>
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

  /// Why a dialog that confirmed nothing did so, as CommDlgExtendedError()
  /// tells it: 0 for a cancel.
  using Failure = std::function<DWORD()>;

  /// The chosen files' full paths, whole, in UTF-8; none for a cancel. A
  /// dialog that failed throws Error with dialog_failure_text(), so that a
  /// choice too large for the buffer is never taken for a cancel; so does
  /// one that fills the buffer to within a name's length, which may be cut.
  std::vector<std::string> execute(const std::string &file_name) override;

  void set_owner(HWND owner) { owner_ = owner; }
  /// Replaces how the dialog is shown, for scripted use; `failure` tells why
  /// a scripted dialog confirmed nothing (none: a cancel).
  void set_runner(Runner runner, Failure failure = {}) {
    runner_ = std::move(runner);
    failure_ = std::move(failure);
  }

private:
  HWND owner_ = nullptr;
  Runner runner_;
  Failure failure_;
};

/// What the window says when the dialog failed with `code`, in Polish as
/// its other texts: a choice too large for the buffer says what does it.
///   FNERR_BUFFERTOOSMALL => "Wybrano zbyt wiele plików naraz: ..."
///   CDERR_MEMALLOCFAILURE => "Okno wyboru plików zawiodło (CDERR_MEMALLOCFAILURE, 0x0009)"
std::string dialog_failure_text(DWORD code);
