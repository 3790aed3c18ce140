/*
 * Runs walks over real folders in a temporary directory and compares the models found, or the text
 * of the failure, with what is expected. Most tests go through models_in(), which hands
 * walk_models() a plain PosixFolderReader or one that a test has changed; the last goes through
 * folder_search() instead. Two tests change the state of the whole process, the limit of open
 * files and the current folder, so they cannot share it with tests running at the same time.
 */
#include "host/linux/folders.h"

#include "host/host.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kolvex {
namespace {

using testing::make_folder;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> models_in(const std::string &root, FolderReader &reader) {
  std::vector<std::string> models;
  // Cuts the root and the slash after it: with root "/t/p", "/t/p/sub/a.t3d" becomes "sub/a.t3d".
  // The root must therefore come without a slash at its end.
  walk_models(reader, root, root, Style::posix, Cancel(),
              [&](std::string_view model) { models.emplace_back(model.substr(root.size() + 1)); });
  return models;
}

std::vector<std::string> models_in(const std::string &root) {
  PosixFolderReader reader;
  return models_in(root, reader);
}

TEST(PosixFolders, ANestedPackInItsOrder) {
  TempDir dir;
  EXPECT_EQ(models_in(dir.path()), testing::write_pack(dir.path()));
}

TEST(PosixFolders, LinksToFilesAreModelsAndNothingElseIsFollowed) {
  TempDir dir;
  make_folder(dir / "p/sub");
  write_file(dir / "p/sub/a.t3d", "");
  write_file(dir / "outside.t3d", "");
  write_file(dir / "outside.txt", "");
  std::filesystem::create_symlink(dir / "outside.t3d", dir / "p/to file.t3d");
  // The link's own name decides, not its target's: this one counts though it leads to a .txt, and
  // the .bak below does not though it leads to a model.
  std::filesystem::create_symlink(dir / "outside.txt", dir / "p/to text.t3d");
  std::filesystem::create_symlink(dir / "outside.t3d", dir / "p/to model.bak");
  std::filesystem::create_symlink(dir / "p", dir / "p/loop");        // a folder: not followed
  std::filesystem::create_symlink(dir / "p/sub", dir / "p/sub.t3d"); // a folder, named as a model
  std::filesystem::create_symlink(dir / "missing.t3d", dir / "p/nowhere.t3d"); // no file
  // The reader takes a pipe by its name and type without opening it, which would wait for a
  // writer.
  ASSERT_EQ(::mkfifo((dir / "p/pipe.t3d").c_str(), 0600), 0); // a file, as the dialog shows it
  // "sub" sorts before "to file.t3d" yet comes last: a folder's own models go ahead of those in
  // the folders below it.
  EXPECT_EQ(models_in(dir / "p"),
            (std::vector<std::string>{"pipe.t3d", "to file.t3d", "to text.t3d", "sub/a.t3d"}));
}

TEST(PosixFolders, HiddenFilesAndFoldersAreLeftOut) {
  TempDir dir;
  make_folder(dir / "p/.git");
  make_folder(dir / "p/shown");
  write_file(dir / "p/.git/a.t3d", "");
  write_file(dir / "p/.hidden.t3d", "");
  write_file(dir / "p/.t3d", "");
  write_file(dir / "p/shown/b.t3d", "");
  EXPECT_EQ(models_in(dir / "p"), (std::vector<std::string>{"shown/b.t3d"}));
}

TEST(PosixFolders, TheChosenFolderMayBeALink) {
  TempDir dir;
  make_folder(dir / "real");
  write_file(dir / "real/a.t3d", "");
  std::filesystem::create_symlink(dir / "real", dir / "link");
  EXPECT_EQ(models_in(dir / "link"), (std::vector<std::string>{"a.t3d"}));
}

// Puts something else in place of a folder just before the walk opens it.
class ReplacingReader final : public PosixFolderReader {
public:
  std::string replaced;
  std::function<void()> replace;
  bool open(Handle parent, const std::string &name, const std::string &path, Handle &folder,
            std::string &failure) override {
    // By now the parent has been read and has listed this name as a folder, so the change falls
    // between that reading and the opening.
    if (path == replaced)
      replace();
    return PosixFolderReader::open(parent, name, path, folder, failure);
  }
};

TEST(PosixFolders, AFolderReplacedDuringTheWalkFailsIt) {
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> replace;
    const char *text;
  } cases[] = {
      {"a file",
       [](const TempDir &dir) {
         std::filesystem::remove_all(dir / "p/s");
         write_file(dir / "p/s", "");
       },
       "Not a directory"},
      {"a link to a folder",
       [](const TempDir &dir) {
         std::filesystem::remove_all(dir / "p/s");
         // With O_DIRECTORY and O_NOFOLLOW together, Linux answers ENOTDIR for a link, hence the
         // same text as for a file.
         std::filesystem::create_symlink(dir.path(), dir / "p/s");
       },
       "Not a directory"}, // never followed
      {"nothing", [](const TempDir &dir) { std::filesystem::remove_all(dir / "p/s"); },
       "No such file or directory"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    make_folder(dir / "p/s");
    write_file(dir / "p/a.t3d", "");
    ReplacingReader reader;
    reader.replaced = dir / "p/s";
    reader.replace = [&] { c.replace(dir); };
    EXPECT_EQ(testing::message_of([&] { models_in(dir / "p", reader); }),
              "Cannot open file \"" + dir / "p/s" + "\". " + c.text)
        << c.what;
  }
}

TEST(PosixFolders, AFolderPastTheLimitOfOpenFilesFailsTheWalk) {
  // A fault that holds for root too: each folder down the path stays open.
  TempDir dir;
  std::string deep = dir / "p";
  for (int i = 0; i < 40; ++i)
    deep += "/d";
  make_folder(deep);
  write_file(deep + "/a.t3d", "");
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  int free_descriptors = 0;
  {
    // The lowest free descriptor shows how many are taken.
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    free_descriptors = probe;
  }
  struct rlimit limited = before;
  // With descriptors 0 to 4 taken the probe is 5 and the limit 15, which leaves 5 to 14 for the
  // walk, far fewer than the 41 folders on the path. Only the soft limit goes down, so it can be
  // raised again without privileges.
  limited.rlim_cur = static_cast<rlim_t>(free_descriptors + 10);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
  const std::string message = testing::message_of([&] { models_in(dir / "p"); });
  ::setrlimit(RLIMIT_NOFILE, &before);
  // Eight levels are only the start of the path expected, so the walk may fail there or somewhat
  // deeper.
  EXPECT_NE(message.find("Cannot open file \"" + dir / "p/d/d/d/d/d/d/d/d"), std::string::npos)
      << message;
  EXPECT_NE(message.find("\". Too many open files"), std::string::npos) << message;
}

TEST(PosixFolders, TheSearchFollowsTheChosenFolderAndNamesItsFullPath) {
  TempDir dir;
  make_folder(dir / "p/s");
  write_file(dir / "p/a.t3d", "");
  ASSERT_TRUE(is_existing_folder(dir / "p"));
  ASSERT_FALSE(is_existing_folder(dir / "p/a.t3d"));
  ASSERT_FALSE(is_existing_folder(dir / "missing"));
  LinuxDisk fs;
  Cancel cancel;
  const FolderSearch search = folder_search(fs, cancel);
  // Set after the search is made: the full path is worked out at each walk, from the current
  // folder of that moment.
  std::filesystem::current_path(dir.path());
  std::vector<std::string> models;
  EXPECT_TRUE(search.walk("p", [&](std::string_view model) { models.emplace_back(model); }));
  // Models keep the folder as it was given, "p", while the failure below names the full path.
  EXPECT_EQ(models, (std::vector<std::string>{"p/a.t3d"}));
  EXPECT_EQ(testing::message_of([&] { search.walk("gone", [](std::string_view) {}); }),
            "Cannot open file \"" + dir / "gone" + "\". No such file or directory");
  // The search holds a reference to this Cancel, so setting it now still stops the next walk,
  // which returns false.
  cancel.set();
  EXPECT_FALSE(search.walk("p", [](std::string_view) {}));
  // Leaves the temporary folder before it is removed, or later tests would start in a folder that
  // is gone.
  std::filesystem::current_path("/");
}

} // namespace
} // namespace kolvex
