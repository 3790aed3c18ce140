#include "ui/operations.h"

namespace kolvex::ui {
namespace {

// Ends the wait when it goes, however the operation ends.
class Waiting {
public:
  explicit Waiting(Feedback &feedback) : feedback_(feedback) { feedback_.begin_wait(); }
  Waiting(const Waiting &) = delete;
  Waiting &operator=(const Waiting &) = delete;
  ~Waiting() { feedback_.end_wait(); }

private:
  Feedback &feedback_;
};

// The window's dialog, starting the wait once a choice is confirmed.
class WaitAfterChoice final : public OpenFileDialog {
public:
  WaitAfterChoice(OpenFileDialog &dialog, Feedback &feedback)
      : dialog_(dialog), feedback_(feedback) {}
  bool execute() override {
    bool confirmed = dialog_.execute();
    if (confirmed)
      waiting_.emplace(feedback_);
    return confirmed;
  }
  std::vector<std::string> files() const override { return dialog_.files(); }
  std::string file_name() const override { return dialog_.file_name(); }

private:
  OpenFileDialog &dialog_;
  Feedback &feedback_;
  std::optional<Waiting> waiting_;
};

} // namespace

void choose_models_in_window(OpenFileDialog &dialog, FileSystem &fs, const Rules &rules,
                             ModelList &models, bool &list_file_mode, Feedback &feedback) {
  WaitAfterChoice waiting_dialog(dialog, feedback);
  choose_models(waiting_dialog, fs, rules, models, list_file_mode);
}

size_t generate_in_window(const ModelList &models, bool list_file_mode,
                          std::string_view chosen_path, std::string_view template_text,
                          FileSystem &fs, const Rules &rules, Feedback &feedback,
                          ProgressPacing pacing) {
  Waiting waiting(feedback);
  long long next_update = pacing.delay_ms;
  bool going = true;
  return generate(models, list_file_mode, chosen_path, template_text, fs, rules,
                  [&](size_t done, size_t total) {
                    if (feedback.elapsed_ms() >= next_update) {
                      going = feedback.show_progress(done, total);
                      next_update = feedback.elapsed_ms() + pacing.interval_ms;
                    }
                    return going;
                  });
}

} // namespace kolvex::ui
