#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kolvex {
namespace {

// The catalogue that the build compiled from po/pl.po.
std::string polish_catalogue() {
  std::ifstream file(KOLVEX_CATALOGUE_PL, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(Catalogue, FindsEachTextByItsEnglish) {
  const std::string mo = polish_catalogue();
  std::string other_magic = mo;
  other_magic[0] ^= 1;
  ASSERT_GT(mo.size(), 100u) << KOLVEX_CATALOGUE_PL;
  const struct {
    std::string_view mo, english, found;
  } cases[] = {
      {mo, "Usage", "Użycie"},
      {mo, "FILE", "PLIK"},
      {mo, "Try 'kolvex-cli --help'.", "Spróbuj 'kolvex-cli --help'."},
      {mo, "%s needs a value", "%s wymaga wartości"},
      // Not in the catalogue: as given, also the header's empty key.
      {mo, "Not a text of Kolvex", "Not a text of Kolvex"},
      {mo, "", ""},
      {mo, "usage", "usage"},
      // Not a catalogue, or cut short: English.
      {"", "Usage", "Usage"},
      {"not a catalogue at all, not at all", "Usage", "Usage"},
      {std::string_view(mo).substr(0, 40), "Usage", "Usage"},
      {other_magic, "Usage", "Usage"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.english) + " in " + std::to_string(c.mo.size()) + " bytes");
    EXPECT_EQ(catalogue_text(c.mo, c.english), c.found);
  }
  // A text found is the catalogue's own, ending in its NUL.
  const std::string_view found = catalogue_text(mo, "Usage");
  EXPECT_EQ(found.data()[found.size()], '\0');
}

TEST(Catalogue, FillTakesTheFirstMark) {
  EXPECT_EQ(fill("%s needs a value", "--template"), "--template needs a value");
  EXPECT_EQ(fill("a %s b %s", "x"), "a x b %s");
  EXPECT_EQ(fill("no mark", "x"), "no mark");
}

} // namespace
} // namespace kolvex
