/*
 * Drives the window's choosing and generating without its toolkit. Each entry point goes through
 * run_reported, which admits one operation at a time and turns an exception into a report. The
 * dialog, a drop and the command line meet in take, which replaces choice_ and, through
 * choose_items, ListFileMode. Button1Click later reads both, with the memo's text, to write the
 * include files.
 */
#include "ui/session.h"

#include "host/host.h"
#include "core/encoding.h"
#include "ui/summary.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

bool ListFileMode = false;

namespace kolvex::ui {
namespace {

// Runs an action when it goes, however the block ends.
template <typename Action> class Finally {
public:
  explicit Finally(Action action) : action_(std::move(action)) {}
  // A copy would run the action a second time.
  Finally(const Finally &) = delete;
  Finally &operator=(const Finally &) = delete;
  ~Finally() { action_(); }

private:
  Action action_;
};

} // namespace

WindowSession::WindowSession(WindowParts &parts, OpenFileDialog &dialog, FileSystem &file_system,
                             Rules rules)
    : parts_(parts), dialog_(dialog), file_system_(file_system), rules_(std::move(rules)) {
  // The flag is one for the whole program, so making another session clears it for the first too.
  ListFileMode = false;
}

template <typename Action> void WindowSession::run_reported(Action action) {
  // A click that reaches a button while a run goes on waits for none.
  if (std::exchange(running_, true))
    return;
  // Stands outside the try, so running_ stays true while a report is open and a click made then is
  // ignored.
  Finally done([this] { running_ = false; });
  try {
    action();
  } catch (...) {
    parts_.show_report(failure_text(std::current_exception(), file_system_.language()));
  }
}

void WindowSession::Button2Click() {
  run_reported([this] {
    std::vector<std::string> files = dialog_.execute(choice_.chosen_path);
    if (!files.empty())
      take(std::move(files));
  });
}

void WindowSession::drop(std::vector<std::string> files) {
  run_reported([&] {
    if (!files.empty())
      take(std::move(files));
  });
}

void WindowSession::start(const std::vector<std::string> &arguments) {
  run_reported([&] {
    if (arguments.empty())
      return;
    // The arguments are all checked before one is taken, so a bad name leaves the earlier choice
    // untouched.
    if (const std::string *refused = first_naming_no_file(arguments, rules_, true))
      throw Error(names_no_file_text(*refused, file_system_.language()));
    std::vector<std::string> files;
    for (const std::string &argument : arguments)
      files.push_back(file_system_.full_path(argument));
    take(std::move(files));
  });
}

// Needs at least one file, since files.front() is read; the callers return early on an empty list.
void WindowSession::take(std::vector<std::string> files) {
  // The command line, a drop or the dialog may give short names: the long
  // ones are chosen.
  for (std::string &file : files)
    file = long_name(file);
  parts_.begin_wait();
  // A cancelled search chooses nothing: the last choice stays.
  Choice kept = std::move(choice_);
  bool cancelled = false, searched = false;
  // Runs on a throw too. What it captures is declared above it, because locals are destroyed in
  // reverse order.
  Finally shown([&] {
    if (searched)
      parts_.close_progress();
    if (cancelled)
      choice_ = std::move(kept);
    parts_.show_models(choice_.models);
    parts_.end_wait();
  });
  // What a list file that cannot be read leaves: no models, in list file mode.
  choice_ = {{}, files.front()};
  Cancel stop;
  // files is moved from here, so choice_ took its first entry beforehand. A throw leaves cancelled
  // false, and the empty choice stands.
  std::optional<Choice> chosen = choose_items(std::move(files), file_system_, rules_, ListFileMode,
                                              shown_search(stop, searched));
  if (chosen)
    choice_ = std::move(*chosen);
  else
    cancelled = true;
}

// The returned search refers to stop and shown, so both must outlive it; in take they are locals.
FolderSearch WindowSession::shown_search(Cancel &stop, bool &shown) {
  // One count and one pace for all the folders of a choice.
  struct Pace {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ProgressPacer pacer;
    size_t found = 0;
    long long elapsed_ms() const {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
          .count();
    }
  };
  // Shared, so that copies of walk add to one count: 3 models in one folder and 2 in the next show
  // as 5.
  auto pace = std::make_shared<Pace>(Pace{.pacer = ProgressPacer(pacing_)});
  FolderSearch system = folder_search(file_system_, stop);
  auto walk = [this, system, pace, &stop, &shown](
                  const std::string &folder, const std::function<void(std::string_view)> &each) {
    return system.walk(folder, [&](std::string_view model) {
      each(model);
      ++pace->found;
      if (stop.requested() || !pace->pacer.due(pace->elapsed_ms()))
        return;
      // Set before the window opens, so take's guard closes it even if show_progress throws.
      shown = true;
      // Total 0: how many there are is what the search finds out.
      if (!parts_.show_progress(pace->found, 0) || cancel_.requested())
        stop.set();
      // Reads the clock again, so the interval starts after the showing: done at 530 ms, next due
      // at 580 by default.
      pace->pacer.shown(pace->elapsed_ms());
    });
  };
  return {system.is_folder, walk};
}

void WindowSession::Button1Click() {
  run_reported([this] {
    // Built before the buttons are disabled, so a template that throws leaves them as they were.
    Template file_template = [&] {
      TemplateText text =
          template_from_utf8(parts_.template_text(), rules_, file_system_.language());
      return Template(text.bytes, rules_.lead, std::move(text.refused));
    }();
    parts_.enable_buttons(false);
    Finally enabled([this] { parts_.enable_buttons(true); });
    // Guards run in reverse order: the progress window closes, then the buttons come back.
    Finally closed([this] { parts_.close_progress(); });

    bool shown = false, cancelled_here = false;
    RunResult result;
    {
      parts_.begin_wait();
      Finally waited([this] { parts_.end_wait(); });
      using Clock = std::chrono::steady_clock;
      const Clock::time_point start = Clock::now();
      auto elapsed_ms = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      };
      ProgressPacer pacer(pacing_);
      result =
          run({choice_.models, choice_.chosen_path, ListFileMode, std::move(file_template), rules_},
              file_system_, cancel_, [&](size_t done, size_t total) {
                if (!pacer.due(elapsed_ms()))
                  return;
                shown = true;
                // cancelled_here stays false if cancel_ was already set, so a cancel from outside
                // survives the clear() below.
                if (!parts_.show_progress(done, total) && !cancel_.requested()) {
                  cancel_.set();
                  cancelled_here = true;
                }
                pacer.shown(elapsed_ms());
              });
    }
    // The window's cancel is for this run alone.
    if (cancelled_here)
      cancel_.clear();
    // A run that showed nothing reports its failure alone, as ever.
    if (!shown) {
      // Caught by run_reported, which reports it after the guards here have run.
      if (result.failure)
        std::rethrow_exception(result.failure);
      return;
    }
    if (result.failure)
      parts_.show_report(failure_text(result.failure, file_system_.language()));
    const Ending ending = result.failure     ? Ending::failed
                          : result.cancelled ? Ending::cancelled
                                             : Ending::done;
    parts_.show_summary(summary_text(ending, result.tally, choice_.models.size()),
                        result.tally.done());
  });
}

} // namespace kolvex::ui
