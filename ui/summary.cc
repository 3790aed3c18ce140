#include "ui/summary.h"

namespace kolvex::ui {

std::string grouped(size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 5)
    return digits;
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += "\u00A0";
    text += digits[i];
  }
  return text;
}

std::string count_text(size_t done, size_t total) {
  return total == 0 ? grouped(done) : grouped(done) + " / " + grouped(total);
}

std::string summary_text(Ending ending, const Tally &tally, size_t total) {
  static constexpr const char *opening[] = {"Gotowe.", "Anulowano.", "Błąd."};
  std::string text = opening[static_cast<int>(ending)];
  text += " Zapisano plików .inc: " + grouped(tally.written);
  text += ", bez zmian: " + grouped(tally.unchanged);
  if (tally.repeated > 0)
    text += ", powtórzone: " + grouped(tally.repeated);
  if (ending != Ending::done)
    text += ", pominięto: " + grouped(total - tally.done());
  return text + ".";
}

} // namespace kolvex::ui
