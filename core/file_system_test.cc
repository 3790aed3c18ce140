#include "core/file_system.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

TEST(TrimSystemText, DropsTrailingSpacesControlsAndFullStops) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"File not found.\r\n", "File not found"},
      {"Odmowa dost\xEApu. . \t", "Odmowa dost\xEApu"},
      {"a.b", "a.b"},
      {" ...", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim_system_text(c.text), c.trimmed);
  }
}

TEST(Messages, NameTheFileInQuotes) {
  EXPECT_STREQ(open_error("/l/models.txt", "No such file or directory").what(),
               "Cannot open file \"/l/models.txt\". No such file or directory");
  EXPECT_STREQ(create_error("C:\\m\\a.inc", "Access is denied").what(),
               "Cannot create file \"C:\\m\\a.inc\". Access is denied");
  EXPECT_STREQ(stream_write_error().what(), "Stream write error");
}

TEST(ReportText, AddsAFullStopAfterACharacterThatSortsAfterOne) {
  struct Case {
    std::string_view message, text;
  } cases[] = {
      {"Stream write error", "Stream write error."},
      {"ends in a full stop.", "ends in a full stop."},
      {"ends in a digit 7", "ends in a digit 7."},
      {"ends in a slash/", "ends in a slash/."},
      {"ends in a hyphen-", "ends in a hyphen-"},
      {"ends in a quote\"", "ends in a quote\""},
      {"ends in \xEA", "ends in \xEA."},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.message));
    EXPECT_EQ(report_text(c.message), c.text);
  }
}

} // namespace
} // namespace kolvex
