/*
 * Pins the exact Polish texts that sum up a run, and the form of the numbers in them. Each table
 * pairs inputs with a whole expected string, so a change of wording, punctuation or spacing fails
 * here. The summaries show the same digit grouping that the first test checks alone.
 */
#include "ui/summary.h"

#include <gtest/gtest.h>

namespace kolvex::ui {
namespace {

// The separator is a no-break space, U+00A0, which a plain space does not match. The largest case
// needs a 64-bit size_t.
TEST(Grouped, GroupsDigitsInThreesFromTenThousandUp) {
  struct Case {
    size_t number;
    std::string_view text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1000"},
      {9999, "9999"},
      {10000, "10\u00A0000"},
      {100000, "100\u00A0000"},
      {999999, "999\u00A0999"},
      {1000000, "1\u00A0000\u00A0000"},
      {1234567, "1\u00A0234\u00A0567"},
      {18446744073709551615u, "18\u00A0446\u00A0744\u00A0073\u00A0709\u00A0551\u00A0615"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(grouped(c.number), c.text);
  }
  // Each side is grouped by its own size: 9999 stays whole beside a grouped 12345.
  EXPECT_EQ(count_text(250, 250), "250 / 250");
  EXPECT_EQ(count_text(9999, 12345), "9999 / 12\u00A0345");
}

// Written and unchanged counts show even at zero, repeated and failed ones only above it. The
// skipped count shows whenever the run was cancelled or failed, even as 0.
TEST(SummaryText, SaysHowTheRunEndedAndWhatCameOfEachEntry) {
  struct Case {
    Ending ending;
    // Filled by position: written, unchanged, repeated, failed.
    Tally tally;
    // Entries the tally leaves out count as skipped: 20000 - 642 = 19358.
    size_t total;
    std::string_view text;
  } cases[] = {
      {Ending::done, {2, 1}, 3, "Gotowe. Zapisano plików .inc: 2, bez zmian: 1."},
      {Ending::done, {0, 0}, 0, "Gotowe. Zapisano plików .inc: 0, bez zmian: 0."},
      {Ending::cancelled,
       {642, 0},
       20000,
       "Anulowano. Zapisano plików .inc: 642, bez zmian: 0, pominięto: 19\u00A0358."},
      {Ending::cancelled,
       {12000, 300},
       12300,
       "Anulowano. Zapisano plików .inc: 12\u00A0000, bez zmian: 300, pominięto: 0."},
      {Ending::failed, {1, 2}, 5, "Błąd. Zapisano plików .inc: 1, bez zmian: 2, pominięto: 2."},
      {Ending::done, {2, 0, 1}, 3, "Gotowe. Zapisano plików .inc: 2, bez zmian: 0, powtórzone: 1."},
      {Ending::cancelled,
       {1, 1, 10000},
       10005,
       "Anulowano. Zapisano plików .inc: 1, bez zmian: 1, powtórzone: 10\u00A0000, pominięto: 3."},
      {Ending::failed,
       {0, 0, 2},
       4,
       "Błąd. Zapisano plików .inc: 0, bez zmian: 0, powtórzone: 2, pominięto: 2."},
      {Ending::failed,
       {0, 10000},
       10001,
       "Błąd. Zapisano plików .inc: 0, bez zmian: 10\u00A0000, pominięto: 1."},
      // A run that kept going counts its failed files apart from the skipped.
      {Ending::failed,
       {3, 0, 0, 2},
       5,
       "Błąd. Zapisano plików .inc: 3, bez zmian: 0, nieudane: 2, pominięto: 0."},
      {Ending::cancelled,
       {1, 1, 1, 1},
       6,
       "Anulowano. Zapisano plików .inc: 1, bez zmian: 1, powtórzone: 1, nieudane: 1, "
       "pominięto: 2."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(summary_text(c.ending, c.tally, c.total), c.text);
  }
}

} // namespace
} // namespace kolvex::ui
