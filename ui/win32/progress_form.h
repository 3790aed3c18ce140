// The progress of a run on Windows: a small modal window over the form, with
// a count, a bar and a button that cancels.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

class TProgressForm {
public:
  /// Shows the window over `owner`, which takes no input while it lives:
  /// for a run of `total` files, or, when `reading`, for reading a list
  /// file, with a bar that only moves.
  TProgressForm(HWND owner, size_t total, bool reading = false);
  TProgressForm(const TProgressForm &) = delete;
  TProgressForm &operator=(const TProgressForm &) = delete;
  ~TProgressForm();

  HWND Handle = nullptr;

  /// Shows `done` of the total, then handles the messages that came
  /// meanwhile, the cancel among them.
  void show(size_t done);
  /// Handles the messages that came meanwhile, the cancel among them.
  void handle_messages();
  bool cancelled() const { return cancelled_; }
  /// Says `text` (UTF-8) with `done` files done, its button reading
  /// "Zamknij"; returns once the user closed it, the form held meanwhile.
  void finish(const std::string &text, size_t done);

private:
  void count(size_t done);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  /// The font and the controls' places at `dpi`.
  void scale_contents(UINT dpi);

  HWND owner_;
  HFONT font_ = nullptr;
  HWND count_ = nullptr;
  HWND bar_ = nullptr;
  size_t total_ = 0;
  bool cancelled_ = false, finished_ = false, closed_ = false;
};
