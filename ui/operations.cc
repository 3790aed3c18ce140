/*
 * Runs the window's two operations around the core's choose_models and generate. Each holds a
 * Waiting guard for the length of its work, so the wait cursor also ends on an early return or an
 * exception. Generating reports back through a callback, whose result tells the core whether to go
 * on.
 */
#include "ui/operations.h"

namespace kolvex::ui {
namespace {

// Ends the wait when it goes, however the operation ends.
class Waiting {
public:
  explicit Waiting(Feedback &feedback) : feedback_(feedback) { feedback_.begin_wait(); }
  // A copy would call end_wait() a second time for a single begin_wait().
  Waiting(const Waiting &) = delete;
  Waiting &operator=(const Waiting &) = delete;
  ~Waiting() { feedback_.end_wait(); }

private:
  Feedback &feedback_;
};

} // namespace

void choose_models_in_window(OpenFileDialog &dialog, FileSystem &fs, const Rules &rules,
                             ModelList &models, bool &list_file_mode, Feedback &feedback) {
  if (!dialog.execute())
    return;
  Waiting waiting(feedback);
  std::vector<std::string> files = dialog.files();
  // A list file that cannot be read leaves no models, in list file mode.
  models.clear();
  // Must come before the next line, which moves `files` away.
  list_file_mode = is_list_file(files, rules);
  Choice choice = choose_models(std::move(files), fs, rules);
  models = std::move(choice.models);
}

size_t generate_in_window(const ModelList &models, bool list_file_mode,
                          std::string_view chosen_path, std::string_view template_text,
                          FileSystem &fs, const Rules &rules, Feedback &feedback,
                          ProgressPacing pacing) {
  Waiting waiting(feedback);
  long long next_update = pacing.delay_ms;
  bool going = true;
  return generate(Choice{models, list_file_mode, std::string(chosen_path)},
                  Template(template_text, rules.lead), fs, rules, [&](size_t done, size_t total) {
                    if (feedback.elapsed_ms() >= next_update) {
                      going = feedback.show_progress(done, total);
                      // The clock is read again after the dialog has updated, so the time that
                      // took does not count towards the interval: an update from 510 to 540 ms
                      // puts the next one at 590 with the default pacing.
                      next_update = feedback.elapsed_ms() + pacing.interval_ms;
                    }
                    return going;
                  });
}

} // namespace kolvex::ui
