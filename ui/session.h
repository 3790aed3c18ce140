// The window's behaviour without its toolkit: the state it owns, the two
// buttons and the drop, with the wait, the progress and the report of a
// failure. Each front end binds only its toolkit, through WindowParts.
#pragma once

#include "core/folders.h"
#include "core/run.h"
#include "ui/open_dialog.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/// True while the model list is known to come from a list file. It belongs to
/// the window's unit, as the list and the chosen path belong to the window.
extern bool ListFileMode;

namespace kolvex::ui {

/// What the session needs of the window's toolkit.
class WindowParts {
public:
  virtual ~WindowParts() = default;
  /// The memo's whole text: UTF-8 on Windows, the locale's encoding on POSIX.
  virtual std::string template_text() const = 0;
  /// Shows the model list anew after a choice.
  virtual void show_models(const ModelList &models) = 0;
  /// The report of a failure: a modal error box with `text`, titled with the
  /// application's title.
  virtual void show_report(const std::string &text) = 0;
  /// Shows the wait cursor until end_wait().
  virtual void begin_wait() = 0;
  virtual void end_wait() = 0;
  /// Shows the progress window, or updates it; false once the user cancelled.
  virtual bool show_progress(size_t done, size_t total) = 0;
  /// The run is over: the progress window shows `done` files done and says
  /// `text`, its button reads "Zamknij", and it stays, modal, until the user
  /// closes it. Called only while the progress window is shown.
  virtual void show_summary(const std::string &text, size_t done) = 0;
  /// Closes the progress window, if one is shown.
  virtual void close_progress() = 0;
  /// While a list file is read away from the window's thread, now and then:
  /// handles the events that came meanwhile, so that the window stays
  /// painted and its close button works; with `progress`, shows the
  /// progress window, which says the list is read and offers "Anuluj", or
  /// keeps it shown. False once the user cancelled the read, by "Anuluj" or
  /// by closing the window.
  virtual bool wait_reading(bool progress) = 0;
  /// Enables or disables both buttons.
  virtual void enable_buttons(bool enabled) = 0;
};

/// When a run shows its progress: not before `delay_ms`, then again once
/// `interval_ms` have passed since the last showing, so that short runs show
/// nothing and long ones stay cheap.
struct ProgressPacing {
  int delay_ms = 500;
  int interval_ms = 50;
};

/// Tells a run when its progress is due, from the milliseconds since it began.
class ProgressPacer {
public:
  explicit ProgressPacer(ProgressPacing pacing)
      : next_(pacing.delay_ms), interval_(pacing.interval_ms) {}
  bool due(long long elapsed_ms) const { return elapsed_ms >= next_; }
  /// The progress was shown, until `elapsed_ms`.
  void shown(long long elapsed_ms) { next_ = elapsed_ms + interval_; }

private:
  long long next_;
  int interval_;
};

class WindowSession {
public:
  /// Starts with no models, ListFileMode false and no chosen path. Reads and
  /// writes through `file_system` under `rules`; the owner keeps both.
  WindowSession(WindowParts &parts, OpenFileDialog &dialog, Disk &file_system, Rules rules);

  /// "Wybierz modele": shows the dialog, which starts on the chosen path; a
  /// confirmed choice replaces the models. A cancel changes nothing.
  void Button2Click();
  /// "Generuj pliki .inc": one include file per model, from the memo's text.
  void Button1Click();
  /// Files and folders dropped on the window, full paths in the order given:
  /// a confirmed choice of those files, each folder standing for the models
  /// beneath it. A search that takes more than a moment shows its progress,
  /// counting the models found; cancelled, it chooses nothing.
  void drop(std::vector<std::string> files);
  /// The files and folders named on the program's command line, as typed:
  /// once each names one, a choice of them, as a drop is; else the report
  /// names the first that does not, and nothing is chosen.
  void start(const std::vector<std::string> &arguments);

  const ModelList &models() const { return choice_.models; }
  /// The first file of the last confirmed choice; the dialog starts on it.
  const std::string &chosen_path() const { return choice_.chosen_path; }
  /// Whether an operation is under way; a click then is ignored.
  bool running() const { return running_; }
  /// Whether a list file is being read, away from the window's thread.
  bool reading() const { return reading_; }
  void set_progress_pacing(ProgressPacing pacing) { pacing_ = pacing; }
  /// Stops a run before its next include file, or a read of a list file:
  /// the window's cancel sets it, and the program may, as when it is asked
  /// to end. Once set other
  /// than by the window's cancel it stays set, and every later run stops
  /// before its first file.
  Cancel &cancel() { return cancel_; }

private:
  void take(std::vector<std::string> files);
  // A choice of the list file `path`, read away from the window's thread.
  void take_list(const std::string &path);
  // The system's search of folders, showing its progress once it is due.
  FolderSearch shown_search(Cancel &stop, bool &shown);
  // The models of the list file `path`, read on a thread of its own; none
  // when the read was cancelled. A failure throws.
  std::optional<ModelList> read_list(const std::string &path);
  template <typename Action> void run_reported(Action action);

  WindowParts &parts_;
  OpenFileDialog &dialog_;
  Disk &file_system_;
  Rules rules_;
  ProgressPacing pacing_;
  Choice choice_; // whether it came from a list file is ListFileMode
  bool running_ = false;
  bool reading_ = false;
  Cancel cancel_;
};

} // namespace kolvex::ui
