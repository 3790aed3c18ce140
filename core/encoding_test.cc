#include "core/encoding.h"

#include "core/generate.h"
#include "core/models.h"
#include "core/testing/memory_disk.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

using namespace std::string_literals;
using testing::generate;
using testing::MemoryDisk;
using testing::message_of;

// A code page of ASCII, "ł" (0xB3) and "ą" (0xB9), as 1250 has them: enough
// to tell its bytes from UTF-8 and to meet a character it cannot hold.
class SmallCodePage final : public CodePage {
public:
  unsigned number() const override { return 1250; }
  std::string to_utf8(std::string_view bytes) const override {
    std::string text;
    for (char c : bytes)
      text += c == '\xB3' ? "\xC5\x82" : c == '\xB9' ? "\xC4\x85" : std::string(1, c);
    return text;
  }
  std::optional<std::string> from_utf8(std::string_view text) const override {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x80)
        bytes += text[i];
      else if (text.substr(i, 2) == "\xC5\x82")
        bytes += '\xB3', ++i;
      else if (text.substr(i, 2) == "\xC4\x85")
        bytes += '\xB9', ++i;
      else
        return std::nullopt;
    }
    return bytes;
  }
};

const SmallCodePage small_code_page;
const Rules windows_rules{Style::windows, {}, &small_code_page};
const Rules posix_rules{Style::posix, {}, nullptr};

// "ławka.t3d" and its forms.
const std::string lawka_utf8 = "\xC5\x82"
                               "awka",
                  lawka_1250 = "\xB3"
                               "awka";

std::string utf16(std::u16string_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

TEST(Encoding, MarkedTextsAreDecoded) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {utf16(u"\u0142awka.t3d\r\nb", false), lawka_utf8 + ".t3d\r\nb"},
      {utf16(u"\u0142awka.t3d\r\nb", true), lawka_utf8 + ".t3d\r\nb"},
      {"\xEF\xBB\xBF" + lawka_utf8, lawka_utf8},
      {utf16(u"\U0001F600", false), "\xF0\x9F\x98\x80"},
      // Halves of characters: the replacement character.
      {utf16(u"a", false) + "b", "a\xEF\xBF\xBD"},
      {utf16(u"\xD800"
             u"a",
             false),
       "\xEF\xBF\xBD"
       "a"},
      {utf16(u"\xDC00", true), "\xEF\xBF\xBD"},
      // A NUL stays: it ends the text's lines as in any other text.
      {utf16(u"a\0b"s, false), "a\0b"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_NE(mark_of(c.bytes), Mark::none);
    EXPECT_EQ(decoded_text(c.bytes, mark_of(c.bytes)), c.text);
  }
  for (std::string unmarked : {"", "a", "\xFF", "\xEF\xBB", "\xFE"})
    EXPECT_EQ(mark_of(unmarked), Mark::none) << unmarked;
}

TEST(Encoding, Utf8BeyondAscii) {
  struct Case {
    std::string bytes;
    bool beyond;
  } cases[] = {
      {lawka_utf8, true},      {"\xF0\x9F\x98\x80", true},
      {"abc", false},          {"", false},
      {lawka_1250, false},     {"\xC5", false},
      {"\xC0\xAF", false},     {"\xE0\x80\xAF", false},     // overlong
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, // surrogate, past U+10FFFF
      {"\xC5\x82\xB3", false}, {"a\xC5\x82z", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(is_utf8_beyond_ascii(c.bytes), c.beyond);
  }
}

TEST(Encoding, ListFilesInEveryEncoding) {
  struct Case {
    const char *what;
    std::string bytes;
    const Rules &rules;
    ModelList models;
  } cases[] = {
      // Lines: bare names, the suffix, folders and empty lines; CR LF, CR or LF.
      {"lines", "a.t3d\r\nb\r\n\r\nsub\\c.t3d", posix_rules, {"a", "b", "", "sub\\c"}},
      {"lines", "a\r\n\r\n", posix_rules, {"a", ""}},
      {"lines", "a\nb\rc", posix_rules, {"a", "b", "c"}},
      {"empty", "", posix_rules, {}},
      // The model suffix rule on the whole line.
      {"suffix",
       ".t3d\na.T3D\nx.t3d.bak\na.t3dx\nd.x\\e.t3d",
       posix_rules,
       {".t3d", "a.T3D", "x.t3d", "a.", "d.x\\e"}},
      // Spaces are not trimmed, and the rule still takes the last four bytes;
      // NUL ends the list.
      {"spaces, NUL", " a.t3d \nb\0c\nd"s, posix_rules, {" a.", "b"}},
      // A mark anywhere but at the very start, or cut short, is bytes.
      {"UTF-8 mark later",
       "a\r\n\xEF\xBB\xBF"
       "b",
       posix_rules,
       {"a", "\xEF\xBB\xBF"
             "b"}},
      {"UTF-8 mark cut short",
       "\xEF\xBB"
       "a.t3d",
       posix_rules,
       {"\xEF\xBB"
        "a"}},
      {"UTF-16 mark later",
       "a\r\n\xFF\xFE"
       "b",
       posix_rules,
       {"a", "\xFF\xFE"
             "b"}},
      {"UTF-16 mark cut short",
       "\xFF"
       "a.t3d",
       posix_rules,
       {"\xFF"
        "a"}},
      // POSIX: marked lists become UTF-8, other bytes stay.
      {"UTF-16 LE", utf16(u"\u0142awka.t3d\r\nb.t3d\r\n", false), posix_rules, {lawka_utf8, "b"}},
      {"UTF-16 BE", utf16(u"\u0142awka.t3d\nb", true), posix_rules, {lawka_utf8, "b"}},
      {"UTF-8 marked", "\xEF\xBB\xBF" + lawka_utf8 + ".t3d", posix_rules, {lawka_utf8}},
      {"bytes", lawka_1250 + ".t3d", posix_rules, {lawka_1250}},
      // Windows: names are UTF-8 from every encoding of the list.
      {"code page", lawka_1250 + ".t3d\r\n", windows_rules, {lawka_utf8}},
      {"UTF-16 LE", utf16(u"\u0142awka.t3d\r\nb.t3d\r\n", false), windows_rules, {lawka_utf8, "b"}},
      {"UTF-16 BE", utf16(u"\u0142awka.t3d", true), windows_rules, {lawka_utf8}},
      {"UTF-8 marked", "\xEF\xBB\xBF" + lawka_utf8 + ".t3d", windows_rules, {lawka_utf8}},
      {"UTF-8 unmarked", lawka_utf8 + ".t3d\r\nb\r\n", windows_rules, {lawka_utf8, "b"}},
      // The suffix rule drops four bytes of the code page's form.
      {"code page", "x.t3d.b\xB9k", windows_rules, {"x.t3d"}},
      {"UTF-8 unmarked", "x.t3d.b\xC4\x85k", windows_rules, {"x.t3d"}},
      {"UTF-16 LE", utf16(u"x.t3d.b\u0105k", false), windows_rules, {"x.t3d"}},
      // A line that the code page cannot hold keeps its characters.
      {"UTF-16 LE", utf16(u"\u6D4B.t3d\r\na", false), windows_rules, {"\xE6\xB5\x8B", "a"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.rules.code_page ? " (Windows)" : " (POSIX)"));
    EXPECT_EQ(list_models(c.bytes, c.rules), c.models);
  }
}

// A file of names (kolvex-cli --files-from): names as they are, decoded as a
// list file is, without the suffix rule; empty ones left out.
TEST(Encoding, NamedFilesInEveryEncoding) {
  using namespace std::string_literals;
  struct Case {
    const char *what;
    std::string bytes;
    Rules rules;
    bool nul_separated;
    std::vector<std::string> names;
  } cases[] = {
      {"lines",
       "a.t3d\r\n\r\nb\rc\n\nd x.t3d.bak",
       posix_rules,
       false,
       {"a.t3d", "b", "c", "d x.t3d.bak"}},
      {"empty", "\r\n\n", posix_rules, false, {}},
      // A NUL stays in its line, for the argument rule to refuse.
      {"NUL in a line", "a\0b\nc"s, posix_rules, false, {"a\0b"s, "c"}},
      {"NUL-separated", "a\nb\0\0c d\r\0"s, posix_rules, true, {"a\nb", "c d\r"}},
      {"UTF-16 LE",
       utf16(u"\u0142awka.t3d\r\nb.t3d", false),
       posix_rules,
       false,
       {lawka_utf8 + ".t3d", "b.t3d"}},
      {"UTF-16 LE, NUL-separated",
       utf16(u"a.t3d\0b\0"s, false),
       windows_rules,
       true,
       {"a.t3d", "b"}},
      {"bytes", lawka_1250 + ".t3d", posix_rules, false, {lawka_1250 + ".t3d"}},
      {"code page", lawka_1250 + ".t3d\r\n", windows_rules, false, {lawka_utf8 + ".t3d"}},
      {"UTF-8 marked",
       "\xEF\xBB\xBF" + lawka_utf8 + ".t3d",
       windows_rules,
       false,
       {lawka_utf8 + ".t3d"}},
      {"UTF-8 unmarked", lawka_utf8 + ".t3d\nb", windows_rules, false, {lawka_utf8 + ".t3d", "b"}},
      {"UTF-16 BE", utf16(u"\u0142awka.t3d", true), windows_rules, false, {lawka_utf8 + ".t3d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.rules.code_page ? " (Windows)" : " (POSIX)"));
    std::vector<std::string> names;
    for_each_named_file(c.bytes, c.rules, c.nul_separated, [&](std::string_view name) {
      names.emplace_back(name);
      return true;
    });
    EXPECT_EQ(names, c.names);
  }
  // Told to stop, it stops.
  size_t seen = 0;
  for_each_named_file("a\nb\nc", posix_rules, false, [&](std::string_view) { return ++seen < 2; });
  EXPECT_EQ(seen, 2u);
}

TEST(Encoding, TemplatesInEveryEncoding) {
  using enum Language;
  const std::string text = "x [NAZWA_PLIKU] \xC5\x82";
  EXPECT_EQ(
      template_from_file(utf16(u"x [NAZWA_PLIKU] \u0142", false), windows_rules, english).bytes,
      "x [NAZWA_PLIKU] \xB3");
  EXPECT_EQ(template_from_file(utf16(u"x [NAZWA_PLIKU] \u0142", true), posix_rules, english).bytes,
            text);
  EXPECT_EQ(template_from_file("\xEF\xBB\xBF" + text, windows_rules, english).bytes,
            "x [NAZWA_PLIKU] \xB3");
  EXPECT_EQ(template_from_file("\xEF\xBB\xBF" + text, posix_rules, english).bytes, text);
  // Unmarked: valid UTF-8 beyond ASCII is UTF-8 where a code page is used,
  // as in a list file; other bytes are the code page's own.
  EXPECT_EQ(template_from_file(text, windows_rules, english).bytes, "x [NAZWA_PLIKU] \xB3");
  EXPECT_EQ(template_from_file("x \xB3\xB9", windows_rules, english).bytes, "x \xB3\xB9");
  EXPECT_EQ(template_from_file(text, posix_rules, english).bytes, text);
  EXPECT_EQ(template_from_utf8(text, posix_rules, english).bytes, text);
  for (const TemplateText &refused :
       {template_from_file(utf16(u"\u20AC", false), windows_rules, english),
        template_from_file("l \xC5\xBC", windows_rules, english),
        template_from_utf8("l \xC5\xBC", windows_rules, english)}) {
    EXPECT_EQ(refused.refused, "The template holds a character that code page 1250 cannot hold");
    EXPECT_EQ(refused.bytes, "");
  }
  // The reason in the language given.
  EXPECT_EQ(template_from_file("l \xC5\xBC", windows_rules, polish).refused,
            "Szablon zawiera znak, którego nie ma w stronie kodowej 1250");
}

TEST(Encoding, LeadBytesOfTheCodePageNeverSplitUtf8Names) {
  // Code page 932's lead bytes take in bytes of UTF-8 characters, and the
  // byte after them: the names' own rules must not apply them.
  const Rules rules{Style::windows, lead_bytes_in({{0x81, 0x9F}, {0xE0, 0xFC}}), &small_code_page};
  const std::string folder = "C:\\\xE3\x81\x82";
  EXPECT_TRUE(is_list_file({"C:\\\xE3\x81\x82.txt"}, rules));
  EXPECT_EQ(include_path_for(folder + "\\a.t3d", false, folder + "\\a.t3d", rules),
            folder + "\\a.inc");
}

TEST(Encoding, NamesMeetTheCodePageOnlyForTheirBaseName) {
  MemoryDisk disk(Style::windows);
  disk.put_folder("C:");
  disk.put_folder("C:\\m");
  disk.put_folder("C:\\\xE6\xB5\x8B"); // a folder that the code page cannot hold
  const Template name_only("[NAZWA_PLIKU]");
  Choice choice{{"C:\\\xE6\xB5\x8B\\" + lawka_utf8 + ".t3d", "C:\\\xE6\xB5\x8B\\x.t3d.b\xC4\x85k"},
                ""};
  choice.chosen_path = choice.models.front();
  generate(choice, false, name_only, disk, windows_rules);
  ASSERT_NE(disk.find("C:\\\xE6\xB5\x8B\\" + lawka_utf8 + ".inc"), nullptr);
  EXPECT_EQ(disk.find("C:\\\xE6\xB5\x8B\\" + lawka_utf8 + ".inc")->bytes, lawka_1250 + "\r\n");
  ASSERT_NE(disk.find("C:\\\xE6\xB5\x8B\\x.t3d.inc"), nullptr);
  EXPECT_EQ(disk.find("C:\\\xE6\xB5\x8B\\x.t3d.inc")->bytes, "x.t3d\r\n");

  // A name that the code page cannot hold stops the run at its file.
  choice.models = {"C:\\m\\a.t3d", "C:\\m\\\xE6\xB5\x8B.t3d", "C:\\m\\b.t3d"};
  EXPECT_EQ(message_of([&] { generate(choice, false, name_only, disk, windows_rules); }),
            "Cannot create file \"C:\\m\\\xE6\xB5\x8B.inc\". The name holds a character that "
            "code page 1250 cannot hold");
  EXPECT_TRUE(disk.find("C:\\m\\a.inc"));
  EXPECT_FALSE(disk.find("C:\\m\\b.inc"));
  // Its reason in the language of the file system; the frame stays.
  MemoryDisk polish(Style::windows, Language::polish);
  polish.put_folder("C:");
  polish.put_folder("C:\\m");
  EXPECT_EQ(message_of([&] { generate(choice, false, name_only, polish, windows_rules); }),
            "Cannot create file \"C:\\m\\\xE6\xB5\x8B.inc\". Nazwa zawiera znak, którego nie ma "
            "w stronie kodowej 1250");

  // A template that it cannot hold fails at the first file, before any is written.
  choice.models = {"C:\\m\\c.t3d", "C:\\m\\d.t3d"};
  TemplateText text =
      template_from_utf8("\xE2\x82\xAC [NAZWA_PLIKU]", windows_rules, Language::english);
  const Template refused(text.bytes, {}, std::move(text.refused));
  EXPECT_EQ(message_of([&] { generate(choice, false, refused, disk, windows_rules); }),
            "Cannot create file \"C:\\m\\c.inc\". The template holds a character that code "
            "page 1250 cannot hold");
  EXPECT_FALSE(disk.find("C:\\m\\c.inc"));
  choice.models.clear();
  EXPECT_EQ(message_of([&] { generate(choice, false, refused, disk, windows_rules); }),
            "(no error)");
}

} // namespace
} // namespace kolvex
