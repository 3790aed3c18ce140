// What the progress window says in numbers: the count beside its bar and the
// summary that it shows once a run is over. Both windows show these texts.
#pragma once

#include "core/run.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvex::ui {

/// A number as the windows show it: from 10 000 up its digits are grouped in
/// threes, with a no-break space (U+00A0, in UTF-8) between the groups.
///   9999 => "9999"   10000 => "10\u00A0000"   1234567 => "1\u00A0234\u00A0567"
std::string grouped(size_t number);

/// The count beside the bar; a search, whose total is not known (0), counts
/// what it found.   (3, 12345) => "3 / 12\u00A0345";  (12345, 0) => "12\u00A0345"
std::string count_text(size_t done, size_t total);

/// How a run that showed its progress ended.
enum class Ending { done, cancelled, failed };

/// The words of a summary: the opening of each ending, then each count's
/// words with "%s" where its number goes, in the order they come.
struct SummaryWords {
  std::string_view done, cancelled, failed;
  std::string_view written, unchanged, repeated, failed_files, skipped;
};

/// The window's words, Polish everywhere.
inline constexpr SummaryWords window_words{
    "Gotowe.",         "Anulowano.",       "Błąd.",          "Zapisano plików .inc: %s",
    ", bez zmian: %s", ", powtórzone: %s", ", nieudane: %s", ", pominięto: %s"};

/// The progress window's last words on a run of `total` entries: what was
/// written, what was left as it was, what an earlier entry had written and
/// what failed in a run that kept going (each only when some were), and,
/// unless all were done, how many entries were not reached (the failing one
/// of a run that stopped among them). A front end may give its own `words`.
///   (done, {2, 1}, 3)         => "Gotowe. Zapisano plików .inc: 2, bez zmian: 1."
///   (done, {2, 0, 1}, 3)      => "Gotowe. Zapisano plików .inc: 2, bez zmian: 0, powtórzone: 1."
///   (cancelled, {2, 0}, 5)    => "Anulowano. Zapisano plików .inc: 2, bez zmian: 0, pominięto: 3."
///   (failed, {3, 0, 0, 2}, 5) => "Błąd. Zapisano plików .inc: 3, bez zmian: 0, nieudane: 2,
///                                 pominięto: 0."
std::string summary_text(Ending ending, const Tally &tally, size_t total,
                         const SummaryWords &words = window_words);

} // namespace kolvex::ui
