#include "core/models.h"

#include "host/host.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kolvex {
namespace {

using testing::TempDir;
using testing::write_file;

// Entries end to end in one buffer keep their bounds: empty ones, NUL bytes,
// bytes that are no text, one after a long one.
TEST(ModelList, EachEntryKeepsItsExactBytes) {
  using namespace std::string_literals;
  const std::vector<std::string> entries = {
      "", "a", ""s, "b\0c"s, "\xFF\xFE", std::string(70000, 'x'), "", "sub\\d"};
  ModelList list;
  for (const std::string &entry : entries)
    list.push_back(entry);
  ASSERT_EQ(list.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(list[i], entries[i]) << i;
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), entries);
  EXPECT_EQ(list.front(), "");
  EXPECT_EQ(list.back(), "sub\\d");
  // The same entries cut elsewhere are another list.
  EXPECT_NE((ModelList{"ab", "c"}), (ModelList{"a", "bc"}));
  EXPECT_NE((ModelList{"a"}), (ModelList{"a", ""}));
  list.clear();
  EXPECT_TRUE(list.empty());
  list.push_back("z");
  EXPECT_EQ(list, ModelList{"z"});
}

// Counted, then kept: every line of a list, the empty ones too.
TEST(ModelList, AListFileKeepsEveryLine) {
  const ModelList models = list_models(std::string(100000, '\n') + "a.t3d\nbb", {Style::posix, {}});
  ASSERT_EQ(models.size(), 100002u);
  EXPECT_EQ(models[99999], "");
  EXPECT_EQ(models[100000], "a");
  EXPECT_EQ(models[100001], "bb");
  EXPECT_EQ(models.bytes(), 3u);
}

class ChooseModelsTest : public ::testing::Test {
protected:
  TempDir dir;
  RealDisk fs;
  Rules rules{native_style, {}};
};

TEST_F(ChooseModelsTest, OneListFileGivesItsLines) {
  // The blank third line stays as an empty entry, while the final line break adds none: four
  // entries in all.
  write_file(dir / "models.txt", "a.t3d\r\nb\r\n\r\nsub\\c.t3d\r\n");
  bool list_file_mode = false;
  Choice choice = choose_models({dir / "models.txt"}, fs, rules, list_file_mode);
  EXPECT_EQ(choice.models, (ModelList{"a", "b", "", "sub\\c"}));
  EXPECT_TRUE(list_file_mode);
  EXPECT_EQ(choice.chosen_path, dir / "models.txt");
}

TEST_F(ChooseModelsTest, AnythingElseGivesTheChosenPathsUnread) {
  // None of these files exists: reading one would throw.
  struct Case {
    std::vector<std::string> files;
  } cases[] = {
      {{"/m/a.t3d", "/m/b.t3d"}},
      {{"/l/list.TXT"}},              // the extension is compared byte for byte
      {{"/l/one.txt", "/l/two.txt"}}, // two list files are models
      {{"/l/d.txt/list"}},
      {{"/m/a.t3d", "/m/a.t3d", "/m/x.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files.front());
    bool list_file_mode = true;
    Choice choice = choose_models(c.files, fs, rules, list_file_mode);
    EXPECT_EQ(std::vector<std::string>(choice.models.begin(), choice.models.end()), c.files);
    EXPECT_FALSE(list_file_mode);
    EXPECT_EQ(choice.chosen_path, c.files.front());
  }
}

TEST_F(ChooseModelsTest, AListFileThatCannotBeReadThrows) {
  // A folder named like a list file passes the test on the extension, which looks at the name
  // alone, and fails only when it is read.
  std::filesystem::create_directory(dir / "folder.txt");
  for (std::string name : {"missing.txt", "folder.txt"}) {
    SCOPED_TRACE(name);
    // The flag is set before the file is read.
    bool list_file_mode = false;
    EXPECT_THROW(choose_models({dir / name}, fs, rules, list_file_mode), Error);
    EXPECT_TRUE(list_file_mode);
  }
}

} // namespace
} // namespace kolvex
