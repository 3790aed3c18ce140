// The two operations as a window runs them: with the wait cursor on and,
// for long runs, a progress dialog that can cancel. Each front end supplies
// only the toolkit's cursor and dialog.
#pragma once

#include "core/generate.h"
#include "ui/open_dialog.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace kolvex::ui {

/// What the window shows while an operation runs.
class Feedback {
public:
  virtual ~Feedback() = default;
  /// Shows the wait cursor until end_wait().
  virtual void begin_wait() = 0;
  virtual void end_wait() = 0;
  /// Shows the progress dialog, or updates it; false once the user cancelled.
  virtual bool show_progress(size_t done, size_t total) = 0;
  /// Milliseconds since begin_wait().
  virtual long long elapsed_ms() const = 0;
};

/// When a run shows its progress: not before `delay_ms`, then every
/// `interval_ms`, so that short runs show nothing and long ones stay cheap.
struct ProgressPacing {
  int delay_ms = 500;
  int interval_ms = 50;
};

/// Choose models, with the wait cursor from a confirmed choice to the end.
void choose_models_in_window(OpenFileDialog &dialog, FileSystem &fs, const Rules &rules,
                             ModelList &models, bool &list_file_mode, Feedback &feedback);

/// Generate, with the wait cursor and, once it lasts, the progress dialog; a
/// cancel stops before the next file. Returns how many entries were done.
size_t generate_in_window(const ModelList &models, bool list_file_mode,
                          std::string_view chosen_path, std::string_view template_text,
                          FileSystem &fs, const Rules &rules, Feedback &feedback,
                          ProgressPacing pacing = {});

} // namespace kolvex::ui
