#include "ui/box_text.h"

#include <gtest/gtest.h>

namespace kolvex::ui {
namespace {

TEST(ShortenedName, ALongNameKeepsItsStartAndEnd) {
  const std::string a999(999, 'a'), a1000(1000, 'a'), a1001(1001, 'a');
  const std::string a500(500, 'a');
  const struct {
    std::string text;
    size_t longest;
    std::string shown;
  } cases[] = {
      {"File \"abcdef\" x.", 4, "File \"ab…ef\" x."},
      {"File \"abcd\" x.", 4, "File \"abcd\" x."},
      {"File \"abcde\" x.", 4, "File \"ab…de\" x."},
      // An odd limit keeps its half on each side.
      {"\"abcdefg\"", 5, "\"ab…fg\""},
      // Without two quotes, the whole text is the name.
      {"abcdef", 4, "ab…ef"},
      {"one \" only", 4, "on…ly"},
      // A quote inside the name: the last one ends it.
      {"F \"a\"bcdef\" names no file.", 4, "F \"a\"…ef\" names no file."},
      // Characters, not bytes: "ż" is two bytes, "€" three, an emoji four.
      {"\"żżżżżż\"", 4, "\"żż…żż\""},
      {"\"€a€b€c\"", 4, "\"€a…€c\""},
      {"\"😀😀😀x😀😀😀\"", 4, "\"😀😀…😀😀\""},
      {"\"\"", 4, "\"\""},
      // At the default limit of 1000 characters.
      {"\"" + a1000 + "\".", longest_shown_name, "\"" + a1000 + "\"."},
      {"\"" + a999 + "\".", longest_shown_name, "\"" + a999 + "\"."},
      {"\"" + a1001 + "\".", longest_shown_name, "\"" + a500 + "…" + a500 + "\"."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(shortened_name(c.text, c.longest), c.shown);
  }
}

TEST(Shortened, CutsTheWholeTextQuotesAndAll) {
  EXPECT_EQ(shortened("a\"bcd\"ef", 4), "a\"…ef");
  EXPECT_EQ(shortened("a\"b\"", 4), "a\"b\"");
  EXPECT_EQ(shortened("", 4), "");
}

TEST(ShortenedName, AMegabyteNameShowsAThousandCharacters) {
  const std::string name = "/m/start" + std::string(1 << 20, 'x') + "end.inc";
  const std::string shown =
      shortened_name("Cannot create file \"" + name + "\". File name too long.");
  EXPECT_EQ(shown, "Cannot create file \"" + name.substr(0, 500) + "…" +
                       name.substr(name.size() - 500) + "\". File name too long.");
}

// A screen too small for a box of 1000 characters takes fewer, halved until
// the box fits, but never fewer than 16.
TEST(FittedReport, HalvesTheNameUntilTheBoxFits) {
  const std::string name(1100, 'n');
  const std::string text = "\"" + name + "\" names no file.";
  const auto shown_for = [&](size_t room) {
    return fitted_report(text, [&](std::string_view shown) { return shown.size() <= room; });
  };
  EXPECT_EQ(shown_for(2000), shortened_name(text, 1000));
  EXPECT_EQ(shown_for(1000), shortened_name(text, 500));
  EXPECT_EQ(shown_for(300), shortened_name(text, 250));
  EXPECT_EQ(shown_for(0), shortened_name(text, 15));
  EXPECT_EQ(shown_for(0), "\"nnnnnnn…nnnnnnn\" names no file.");
  // A short one is shown whole when it fits.
  EXPECT_EQ(fitted_report("\"a\"", [](std::string_view) { return true; }), "\"a\"");
}

} // namespace
} // namespace kolvex::ui
