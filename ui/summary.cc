/*
 * Builds the progress window's texts from plain numbers. count_text and summary_text both format
 * through grouped, and nothing here keeps state.
 */
#include "ui/summary.h"

#include "core/catalogue.h"

namespace kolvex::ui {

std::string grouped(size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 5)
    return digits;
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Looks at the digits still to come: 12345 is split before the 3, where 5 - 2 = 3 remain.
    // Without i > 0, 123456 would start with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += "\u00A0";
    text += digits[i];
  }
  return text;
}

std::string count_text(size_t done, size_t total) {
  return total == 0 ? grouped(done) : grouped(done) + " / " + grouped(total);
}

std::string summary_text(Ending ending, const Tally &tally, size_t total,
                         const SummaryWords &words) {
  // Indexed by the enumerator's value, so the order must match Ending.
  const std::string_view opening[] = {words.done, words.cancelled, words.failed};
  std::string text(opening[static_cast<int>(ending)]);
  text += ' ';
  text += fill(words.written, grouped(tally.written));
  text += fill(words.unchanged, grouped(tally.unchanged));
  if (tally.repeated > 0)
    text += fill(words.repeated, grouped(tally.repeated));
  if (tally.failed > 0)
    text += fill(words.failed_files, grouped(tally.failed));
  // done() must not exceed total, or the unsigned difference wraps.
  if (ending != Ending::done)
    text += fill(words.skipped, grouped(total - tally.done()));
  return text + ".";
}

} // namespace kolvex::ui
