#include "ui/win32/chosen_files.h"

#include <gtest/gtest.h>

namespace kolvex::ui::win32 {
namespace {

using namespace std::string_view_literals;

// The dialog's buffer as it leaves it: `bytes`, then NULs to the full size.
std::vector<char> buffer_of(std::string_view bytes) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.resize(64, '\0');
  return buffer;
}

TEST(ChosenFiles, Table) {
  struct Case {
    std::string_view bytes;
    size_t name_offset;
    std::vector<std::string> files;
  } cases[] = {
      // One file: its full path, whatever the start path left after its NUL.
      {"C:\\m\\a.t3d\0"sv, 5, {"C:\\m\\a.t3d"}},
      {"C:\\m\\a.t3d\0ists\\all models.txt\0"sv, 5, {"C:\\m\\a.t3d"}},
      {"C:\\scenery\\lists\\all models.txt\0"sv, 17, {"C:\\scenery\\lists\\all models.txt"}},
      // Several: the folder, then the names in the dialog's order.
      {"C:\\m\0b.t3d\0a.t3d\0c\0\0"sv, 5, {"C:\\m\\b.t3d", "C:\\m\\a.t3d", "C:\\m\\c"}},
      // A root folder already ends in its backslash.
      {"C:\\\0a.t3d\0b.t3d\0\0"sv, 4, {"C:\\a.t3d", "C:\\b.t3d"}},
      {"\\\\srv\\share\0a.t3d\0b.t3d\0\0"sv,
       12,
       {"\\\\srv\\share\\a.t3d", "\\\\srv\\share\\b.t3d"}},
      // Nothing chosen.
      {""sv, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(chosen_files(buffer_of(c.bytes), c.name_offset, {}), c.files);
  }
}

TEST(ChosenFiles, AFolderEndingInADoubleByteCharacterGetsItsBackslash) {
  // Shift JIS: 0x95 0x5C is one character whose second byte is a backslash.
  const LeadBytes shift_jis = lead_bytes_in({{0x81, 0x9F}, {0xE0, 0xFC}});
  std::vector<char> buffer = buffer_of("C:\\\x95\x5C\0a.t3d\0b.t3d\0\0"sv);
  EXPECT_EQ(chosen_files(buffer, 6, shift_jis),
            (std::vector<std::string>{"C:\\\x95\x5C\\a.t3d", "C:\\\x95\x5C\\b.t3d"}));
  // Without the code page's rule the last byte is a backslash already.
  EXPECT_EQ(chosen_files(buffer, 6, {}), (std::vector<std::string>{"C:\\\x95\x5C"
                                                                   "a.t3d",
                                                                   "C:\\\x95\x5C"
                                                                   "b.t3d"}));
}

} // namespace
} // namespace kolvex::ui::win32
