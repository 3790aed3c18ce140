/*
 * Checks the name filter, the order, failures and cancelling of a walk, and the choice made from
 * files and folders together. MemoryFolders stands in for the system: it logs the folders it
 * opens, uses the place in that log as the handle, and calls a hook at each open so that a test
 * can cancel at a known moment. The choice tests run the real walk_models() over it through a
 * FolderSearch, with a MemoryDisk for list files and the language.
 */
#include "core/folders.h"

#include "core/testing/memory_disk.h"

#include <gtest/gtest.h>

#include <map>

namespace kolvex {
namespace {

// The near misses each break one rule: "t3d" is shorter than the suffix, "a_t3d" lacks the dot,
// "a.tsd" has the right length but one wrong letter, and "a.t3d " ends in a space.
TEST(IsModelName, TheDialogsFilterInAnyCase) {
  struct Case {
    std::string_view name;
    bool model;
  } cases[] = {
      {"a.t3d", true},      {"A.T3D", true},     {"a.T3d", true},     {".t3d", true},
      {"a b.c.t3d", true},  {"a.t3d.bak", false}, {"t3d", false},     {"a_t3d", false},
      {"a.t3", false},      {"", false},          {"a.t3d ", false},  {"a.tsd", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(is_model_name(c.name), c.model) << c.name;
}

// Folders in memory, by path: what each holds, or the failure of its open or
// its read. Counts what is open, to show that every folder is closed.
class MemoryFolders final : public FolderReader {
public:
  // Names in whatever order a test likes; sorting them is the walk's work.
  struct Held {
    std::vector<std::string> models, folders;
  };
  std::map<std::string, Held> folders;
  // From a folder's path to the system text that its open or read fails with.
  std::map<std::string, std::string> refused_open, refused_read;
  std::vector<std::string> opened; // in order, by path
  int open_now = 0;
  // Runs before the open is refused or logged, so what it does happens while the folder is being
  // opened.
  std::function<void(const std::string &path)> on_open;

  bool open(Handle parent, const std::string &, const std::string &path, Handle &folder,
            std::string &failure) override {
    // Only the first open of a walk may come without a parent. A second walk on the same reader
    // needs `opened` cleared first.
    EXPECT_EQ(parent == no_parent, opened.empty()) << path;
    if (on_open)
      on_open(path);
    // Returns before `open_now` goes up: a walk that closed a folder it failed to open would bring
    // the count to -1.
    if (auto refused = refused_open.find(path); refused != refused_open.end()) {
      failure = refused->second;
      return false;
    }
    opened.push_back(path);
    // The first folder gets handle 0, which read() turns back into its path.
    folder = static_cast<Handle>(opened.size() - 1);
    ++open_now;
    return true;
  }
  bool read(Handle folder, FolderContents &contents, std::string &failure) override {
    const std::string &path = opened[static_cast<size_t>(folder)];
    // The folder is already open and counted here, so the walk still has to close it.
    if (auto refused = refused_read.find(path); refused != refused_read.end()) {
      failure = refused->second;
      return false;
    }
    // at() throws for a folder that a test names as a child but does not describe.
    for (const std::string &model : folders.at(path).models)
      contents.add_model(model);
    for (const std::string &folder : folders.at(path).folders)
      contents.add_folder(folder);
    return true;
  }
  void close(Handle) override { --open_now; }
};

// Puts "/full" before the root for the shown path, so that an error text reveals which of the two
// paths it was built from.
std::vector<std::string> walked(MemoryFolders &reader, const std::string &root,
                                const Cancel &cancel = {}, bool *finished = nullptr) {
  std::vector<std::string> models;
  const bool done = walk_models(reader, root, "/full" + root, Style::posix, cancel,
                                [&](std::string_view model) { models.emplace_back(model); });
  if (finished)
    *finished = done;
  return models;
}

// 'Z' (0x5A) sorts before 'a' (0x61), and the first bytes of "ż" and "Ą" (0xC5 and 0xC4) after
// both. "/p/Ą" adds no model but is still opened, last.
TEST(WalkModels, AFoldersModelsByNameThenItsFoldersInTheSameOrder) {
  MemoryFolders reader;
  // Byte order: upper-case letters, then lower-case, then Polish letters'
  // UTF-8 bytes.
  reader.folders["/p"] = {{"b.t3d", "a.T3D", "ż.t3d", "Z.t3d"}, {"z", "m", "Ą"}};
  reader.folders["/p/m"] = {{"d.t3d"}, {"deep"}};
  reader.folders["/p/m/deep"] = {{"e [1].x.t3d"}, {}};
  reader.folders["/p/z"] = {{"c.t3d"}, {}};
  reader.folders["/p/Ą"] = {{}, {}};
  // "ż.t3d" comes before "m/d.t3d": a folder's own models go first, whatever the names of its
  // subfolders.
  EXPECT_EQ(walked(reader, "/p"),
            (std::vector<std::string>{"/p/Z.t3d", "/p/a.T3D", "/p/b.t3d", "/p/ż.t3d", "/p/m/d.t3d",
                                      "/p/m/deep/e [1].x.t3d", "/p/z/c.t3d"}));
  EXPECT_EQ(reader.opened, (std::vector<std::string>{"/p", "/p/m", "/p/m/deep", "/p/z", "/p/Ą"}));
  EXPECT_EQ(reader.open_now, 0);
}

// The root's separator is reused, giving "/a.t3d" and not "//a.t3d", while the folder below it,
// "C:\s", still gets one of its own.
TEST(WalkModels, ARootEndingInASeparatorGetsNoSecondOne) {
  MemoryFolders reader;
  reader.folders["/"] = {{"a.t3d"}, {"s"}};
  reader.folders["/s"] = {{"b.t3d"}, {}};
  EXPECT_EQ(walked(reader, "/"), (std::vector<std::string>{"/a.t3d", "/s/b.t3d"}));

  MemoryFolders windows;
  windows.folders["C:\\"] = {{"a.t3d"}, {"s"}};
  windows.folders["C:\\s"] = {{"b.t3d"}, {}};
  std::vector<std::string> models;
  // Called directly, since walked() is tied to the POSIX style.
  walk_models(windows, "C:\\", "C:\\", Style::windows, Cancel(),
              [&](std::string_view model) { models.emplace_back(model); });
  EXPECT_EQ(models, (std::vector<std::string>{"C:\\a.t3d", "C:\\s\\b.t3d"}));
}

// Refused at open, only "/p" is open when the error is thrown; refused at read, "/p/s" is open
// too. Both must be closed as the exception passes through the levels.
TEST(WalkModels, AFolderThatCannotBeReadFailsTheWalkNamingItsFullPath) {
  for (bool at_open : {true, false}) {
    MemoryFolders reader;
    reader.folders["/p"] = {{"a.t3d"}, {"s"}};
    reader.folders["/p/s"] = {{"b.t3d"}, {}};
    (at_open ? reader.refused_open : reader.refused_read)["/p/s"] = "Permission denied";
    try {
      walked(reader, "/p");
      ADD_FAILURE() << "no failure";
    } catch (const Error &error) {
      EXPECT_STREQ(error.what(), "Cannot open file \"/full/p/s\". Permission denied");
    }
    EXPECT_EQ(reader.open_now, 0);
  }
}

TEST(WalkModels, ACancelStopsItBeforeTheNextFolder) {
  MemoryFolders reader;
  reader.folders["/p"] = {{"a.t3d", "b.t3d"}, {"s", "t"}};
  reader.folders["/p/s"] = {{"c.t3d"}, {}};
  reader.folders["/p/t"] = {{"d.t3d"}, {}};
  Cancel cancel;
  // The walk asked about the cancel just before this open, so "/p/s" is still read and c.t3d
  // reported; the question before "/p/t" is what stops it.
  reader.on_open = [&](const std::string &path) {
    if (path == "/p/s")
      cancel.set(); // while the first folder below is opened
  };
  // Starts as true, so that the false below can only come from the walk.
  bool finished = true;
  EXPECT_EQ(walked(reader, "/p", cancel, &finished),
            (std::vector<std::string>{"/p/a.t3d", "/p/b.t3d", "/p/s/c.t3d"}));
  EXPECT_FALSE(finished);
  EXPECT_EQ(reader.opened, (std::vector<std::string>{"/p", "/p/s"}));
  EXPECT_EQ(reader.open_now, 0);
}

class ChooseItemsTest : public ::testing::Test {
protected:
  testing::MemoryDisk disk{Style::posix, Language::polish};
  MemoryFolders reader;
  Rules rules{Style::posix, {}};
  Cancel cancel;
  // Starts as true, so that a choice which turns it off can be told from one that leaves it alone.
  bool list_file_mode = true;

  FolderSearch search() {
    return {
        [this](const std::string &path) { return reader.folders.count(path) != 0; },
        [this](const std::string &folder, const std::function<void(std::string_view)> &each) {
          // choose_items() walks one root after another, and open() takes a non-empty log for a
          // walk under way.
          reader.opened.clear();
          return walk_models(reader, folder, folder, Style::posix, cancel, each);
        },
    };
  }
};

// The disk holds no "/l/x.txt", and the list file's path comes back as a model. The models keep
// their suffix here, unlike the entries read from a list in the next test.
TEST_F(ChooseItemsTest, FilesAndFoldersInTheOrderGivenAreModels) {
  reader.folders["/p"] = {{"a.t3d"}, {}};
  reader.folders["/q"] = {{"b.t3d"}, {}};
  // A list file among them is a model, and is not read.
  std::optional<Choice> choice =
      choose_items({"/l/x.txt", "/p", "/m/c.t3d", "/q"}, disk, rules, list_file_mode, search());
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->models, (ModelList{"/l/x.txt", "/p/a.t3d", "/m/c.t3d", "/q/b.t3d"}));
  EXPECT_EQ(choice->chosen_path, "/l/x.txt");
  EXPECT_FALSE(list_file_mode);

  // A folder alone, whatever it holds, is models too.
  list_file_mode = true;
  choice = choose_items({"/p"}, disk, rules, list_file_mode, search());
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->models, (ModelList{"/p/a.t3d"}));
  EXPECT_EQ(choice->chosen_path, "/p");
  EXPECT_FALSE(list_file_mode);
}

// The list's "b.t3d" becomes "b", which shows that the file was read as a list, and the mode stays
// on.
TEST_F(ChooseItemsTest, WithoutAFolderTheChoiceIsAsEver) {
  disk.put_file("/l/x.txt", "a\nb.t3d\n");
  std::optional<Choice> choice = choose_items({"/l/x.txt"}, disk, rules, list_file_mode, search());
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->models, (ModelList{"a", "b"}));
  EXPECT_TRUE(list_file_mode);
}

// "/p" has given a model by the time "/e" is found empty, so the check has to be made for each
// folder. The models of "/p" are lost with the throw.
TEST_F(ChooseItemsTest, AFolderWithoutModelsSaysSoAndChoosesNothing) {
  reader.folders["/p"] = {{"a.t3d"}, {}};
  reader.folders["/e"] = {{}, {"s"}};
  reader.folders["/e/s"] = {{}, {}};
  list_file_mode = true;
  try {
    choose_items({"/p", "/e"}, disk, rules, list_file_mode, search());
    ADD_FAILURE() << "no failure";
  } catch (const Error &error) {
    EXPECT_STREQ(error.what(), "\"/e\" nie zawiera modeli");
  }
  EXPECT_TRUE(list_file_mode);
}

// "/p/s" is the last folder, so no question before a further one can notice the cancel; the one at
// the end of walk_models() does.
TEST_F(ChooseItemsTest, ACancelledSearchChoosesNothing) {
  reader.folders["/p"] = {{"a.t3d"}, {"s"}};
  reader.folders["/p/s"] = {{"b.t3d"}, {}};
  reader.on_open = [&](const std::string &path) {
    if (path == "/p/s")
      cancel.set();
  };
  EXPECT_FALSE(choose_items({"/p"}, disk, rules, list_file_mode, search()));
  EXPECT_TRUE(list_file_mode);
}

} // namespace
} // namespace kolvex
