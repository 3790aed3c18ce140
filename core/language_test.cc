/*
 * Runs language_of_locale() over a table of names cut at "_", "." or "@", or not at all.
 */
#include "core/language.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

TEST(Language, OfALocaleName) {
  // "plt_XX" rules out a match by prefix, "de_PL.UTF-8" one on the territory, and "PL_pl" one that
  // ignores case.
  const struct {
    std::string_view locale;
    Language language;
  } cases[] = {
      {"pl_PL.UTF-8", Language::polish}, {"pl_PL", Language::polish},
      {"pl", Language::polish},          {"pl.UTF-8", Language::polish},
      {"pl@euro", Language::polish},     {"en_US.UTF-8", Language::english},
      {"C", Language::english},          {"POSIX", Language::english},
      {"", Language::english},           {"plt_XX", Language::english},
      {"PL_pl", Language::english},      {"de_PL.UTF-8", Language::english},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.locale));
    EXPECT_EQ(language_of_locale(c.locale), c.language);
  }
}

} // namespace
} // namespace kolvex
