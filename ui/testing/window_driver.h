// The window as the shared window tests drive it: one driver per toolkit,
// over a real window of that toolkit, so that each scenario is written once.
#pragma once

#include "ui/form.h"
#include "ui/session.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::ui::testing {

/// What a message box showed; the driver reads it and closes it with OK.
struct Report {
  bool shown = false;
  std::string title, text;
  int buttons = 0;
  bool error_icon = false;
  bool over_progress = false; // owned by the progress window, not the main one
  bool fits_screen = false;   // lies within the screen's available area
  bool ok_on_screen = false;  // its OK button, likewise
  std::string copied;         // what Ctrl+C on the box put on the clipboard
};

/// What the progress window showed once it counted the files done that a
/// run watched for.
struct Progress {
  bool shown = false;
  std::string label;
  int value = 0, maximum = 0;   // the bar's
  std::string count;            // "n / total", in UTF-8
  bool modal = false;           // the main window took no input meanwhile
  bool buttons_enabled = false; // the main window's two buttons, meanwhile
};

/// What the progress window said once the run was over, before it was closed.
struct Summary {
  bool shown = false;
  std::string text, button;
  bool modal = false;        // the main window took no input meanwhile
  bool after_report = false; // a failure's box was closed before it showed
};

/// What the user does once the progress shows the files done that a run
/// watches for: nothing; clicks "Anuluj"; presses Enter, Space or Esc on it;
/// or clicks both buttons of the main window and drops files on it.
enum class During { nothing, click_cancel, enter, space, escape, click_and_drop };

/// How the summary is closed: its button, or a key.
enum class Close { button, enter, escape };

struct RunSeen {
  Progress progress;
  Report report;
  Summary summary;
};

/// What the user does while a list file is read: clicks "Anuluj" once the
/// progress window shows, or closes the main window with its close button
/// before.
enum class Stop { click_cancel, close_window };

/// What the window showed while a list file was read.
struct ReadSeen {
  bool answered = false; // the window's thread handled a test event meanwhile
  bool progress = false; // the progress window showed
  std::string label, button;
  bool modal = false;  // the main window took no input meanwhile
  bool closed = false; // the main window is gone once the choice is over
};

class WindowDriver {
public:
  virtual ~WindowDriver() = default;

  virtual const WindowSession &session() const = 0;

  /// The window's title, and a control's text, in UTF-8.
  virtual std::string caption() const = 0;
  virtual std::string text_of(std::string_view control) const = 0;
  /// The memo's text, its lines ending in LF.
  virtual std::string memo_text() const = 0;
  virtual void set_memo_text(std::string_view utf8) = 0;
  /// The control that has the focus, then those the Tab key moves to from it,
  /// until it comes back.
  virtual std::vector<std::string> tab_order() const = 0;
  /// The label that names a control for screen readers, or "" for none.
  virtual std::string label_of(std::string_view control) const = 0;
  /// Where a control stands in the window's client area.
  virtual Rect place_of(std::string_view control) const = 0;
  virtual Size client_size() const = 0;
  /// How many whole lines of text the memo has room to show.
  virtual int memo_lines() const = 0;
  virtual void resize_client(Size size) = 0;

  /// Clicks "Wybierz modele"; the dialog confirms `files`, full paths in one
  /// folder, or cancels when there are none.
  virtual void choose(const std::vector<std::string> &files) = 0;
  /// The file name that the last dialog started with.
  virtual std::string dialog_started_on() const = 0;
  /// Clicks "Generuj pliki .inc".
  virtual void generate() = 0;
  /// Drops files on the window, as a file manager does.
  virtual void drop(const std::vector<std::string> &files) = 0;
  /// Gives the window the files of its program's command line, as typed.
  virtual void start(const std::vector<std::string> &arguments) = 0;

  /// How many rows the list has.
  virtual size_t shown_rows() const = 0;
  /// The texts of the rows the list draws, top to bottom, as the user reads
  /// them: read from what the list paints, not from the models behind it.
  virtual std::vector<std::string> rows_drawn() const = 0;
  /// Whether the list on the screen shows what it draws now: false while a
  /// change waits for a paint that never comes.
  virtual bool list_painted() const = 0;
  /// Selects a row of the list, which scrolls to show it.
  virtual void select_row(size_t row) = 0;
  virtual bool buttons_enabled() const = 0;

  /// Runs `action`; a message box that it opens is read and closed with OK.
  virtual Report report_of(const std::function<void()> &action) = 0;
  /// Generates as set up. Once the progress shows `at` files done (at least
  /// 1) it is read, and the user does what `during` says (a drop drops
  /// `dropped`); a failure's box is read and closed with OK; the summary is
  /// read and closed as `close` says.
  virtual RunSeen generate_watched(size_t at, During during, Close close,
                                   const std::vector<std::string> &dropped = {}) = 0;
  /// Runs `search`, a drop or a start that searches folders. Once the
  /// progress shows `at` models found (at least 1) it is read, and the user
  /// does what `during` says; a failure's box is read and closed with OK.
  virtual RunSeen search_watched(const std::function<void()> &search, size_t at, During during) = 0;
  /// Clicks "Wybierz modele", the dialog confirming the list file `list`,
  /// whose read waits; returns once the choice is over. A test event sent to
  /// the window's thread meanwhile calls `meanwhile` as it is handled; then
  /// the user does what `stop` says.
  virtual ReadSeen choose_reading(const std::string &list, Stop stop,
                                  const std::function<void()> &meanwhile) = 0;
  /// Gives `control` the focus and presses Enter.
  virtual void press_enter(std::string_view control) = 0;
  /// How many times the open-file dialog was shown.
  virtual int dialogs_shown() const = 0;
  /// Whether a progress window is still open.
  virtual bool progress_open() const = 0;
  virtual void set_progress_pacing(ProgressPacing pacing) = 0;
};

/// A new window of the toolkit under test, shown.
std::unique_ptr<WindowDriver> open_window();

} // namespace kolvex::ui::testing
