#include "core/text.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

using namespace std::string_view_literals;

// Shift-JIS-like: a trailing byte may be 0x5C, the backslash.
const LeadBytes shift_jis = lead_bytes_in({{0x81, 0x9F}, {0xE0, 0xFC}});

TEST(SplitLines, Table) {
  struct Case {
    std::string_view text;
    LineList lines;
  } cases[] = {
      // Empty and lone breaks.
      {"", {}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"\r", {""}},
      // Every kind of break ends one line.
      {"a\r\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      // A break at the very end adds no line; two add one.
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\n\n", {"a", ""}},
      // NUL ends the text.
      {"a\0b\r\nc"sv, {"a"}},
      {"a\r\n\0b"sv, {"a"}},
      {"\0a"sv, {}},
      // Other bytes stay as they are.
      {" a \t\r\n\xEF\xBB\xBFx\xFF", {" a \t", "\xEF\xBB\xBFx\xFF"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(split_lines(c.text), c.lines);
    EXPECT_EQ(with_crlf_breaks(c.text), join_lines(c.lines));
  }
}

TEST(ForEachLine, StopsWhenTold) {
  std::vector<std::string_view> seen;
  for_each_line("a\nb\nc", [&](std::string_view line) {
    seen.push_back(line);
    return line != "b";
  });
  EXPECT_EQ(seen, (std::vector<std::string_view>{"a", "b"}));
}

TEST(JoinLines, EveryLineEndsInCrLf) {
  EXPECT_EQ(join_lines({}), "");
  EXPECT_EQ(join_lines({""}), "\r\n");
  EXPECT_EQ(join_lines({"x", ""}), "x\r\n\r\n");
  EXPECT_EQ(join_lines({"a", "b"}), "a\r\nb\r\n");
}

TEST(JoinLines, TextWithOrWithoutFinalBreakJoinsTheSame) {
  for (std::string_view text : {"a\nb"sv, "a\rb"sv, "a\r\nb"sv, "x"sv}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(join_lines(split_lines(text)), join_lines(split_lines(std::string(text) + "\n")));
  }
}

TEST(FirstPosition, Table) {
  struct Case {
    std::string_view pattern, text;
    size_t position;
  } cases[] = {
      {".t3d", "a.t3d", 2}, {".t3d", ".t3d", 1}, {".t3d", "a.T3D", 0}, {".t3d", "x.t3d.t3d", 2},
      {"", "abc", 0},       {"a", "", 0},        {"", "", 0},          {"abcd", "abc", 0},
      {"c", "abc", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + std::string(c.text));
    EXPECT_EQ(first_position(c.pattern, c.text), c.position);
  }
}

TEST(ReplaceAll, Table) {
  struct Case {
    std::string_view text, pattern, replacement, result;
  } cases[] = {
      // Occurrences side by side, none, and the lower-case form.
      {"[NAZWA_PLIKU][NAZWA_PLIKU]", "[NAZWA_PLIKU]", "a", "aa"},
      {"x [NAZWA_PLIKU] y [NAZWA_PLIKU]", "[NAZWA_PLIKU]", "ab", "x ab y ab"},
      {"[nazwa_pliku]", "[NAZWA_PLIKU]", "a", "[nazwa_pliku]"},
      {"", "[NAZWA_PLIKU]", "a", ""},
      // Matches do not overlap, and the replacement is not searched again.
      {"aaa", "aa", "b", "ba"},
      {"[X]", "[X]", "[X][X]", "[X][X]"},
      {"ab", "b", "", "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(replace_all(c.text, c.pattern, c.replacement), c.result);
  }
}

TEST(ReplaceAll, NeverMatchesFromATrailingByte) {
  // "\x95\x5C" is one character whose second byte looks like a backslash.
  EXPECT_EQ(replace_all("\x95\\x\\x", "\\x", "Y", shift_jis), "\x95\\xY");
  EXPECT_EQ(replace_all("\x95\\x\\x", "\\x", "Y"), "\x95YY");
  // "\x81\x81" is one character, so "\x81[" does not occur in "\x81\x81[".
  EXPECT_EQ(replace_all("\x81\x81[", "\x81[", "-", shift_jis), "\x81\x81[");
  EXPECT_EQ(replace_all("\x81\x81[", "\x81[", "-"), "\x81-");
  // A lead byte at the very end stands alone.
  EXPECT_EQ(find_all("a\x81", "\x81", shift_jis), std::vector<size_t>{1});
}

} // namespace
} // namespace kolvex
