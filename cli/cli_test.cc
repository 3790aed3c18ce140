// The built kolvex-cli, run end to end on real files: on Linux, and on
// Windows or under Wine.
#include "cli/run_cli.h"
#include "core/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include "core/host.h"

#include <windows.h>
#endif

namespace kolvex {
namespace {

using testing::exists;
using testing::Outcome;
using testing::read_file;
using testing::run_cli;
using testing::TempDir;
using testing::write_file;

#ifdef _WIN32
// Standard output and error are in text mode.
const std::string eol = "\r\n";
const std::string no_such_file = system_error_text(ERROR_FILE_NOT_FOUND);
const std::string no_such_folder = system_error_text(ERROR_PATH_NOT_FOUND);
#else
const std::string eol = "\n";
const std::string no_such_file = "No such file or directory";
const std::string no_such_folder = "No such file or directory";
#endif

TEST(Cli, AListFileWithTheBuiltInTemplate) {
  TempDir dir;
  std::filesystem::create_directory(dir / "l");
  write_file(dir / "l/models.txt", "\xEF\xBB\xBF"
                                   "a.t3d\r\nsub\\b.t3d\r\n");
  Outcome outcome = run_cli(dir, {"l/models.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");
  EXPECT_EQ(read_file(dir / "l/a.inc"),
            "origin (p2) (p3) (p4)\r\n"
            "rotate 0 (p5) 0\r\n"
            "node 500 0 none model 0 0 0 0 posers/a.inc (p1) endmodel\r\n"
            "\r\n"
            "rotate 0 0 0\r\n"
            "endorigin\r\n");
  EXPECT_TRUE(exists(dir / "l/b.inc"));
}

TEST(Cli, ModelsWithATemplateFromAFileOrStandardInput) {
  TempDir dir;
  write_file(dir / "template", "model [NAZWA_PLIKU]\n");
  EXPECT_EQ(run_cli(dir, {"--template", "template", "a.t3d", "b.t3d"}).status, 0);
  EXPECT_EQ(read_file(dir / "a.inc"), "model a\r\n");
  EXPECT_EQ(read_file(dir / "b.inc"), "model b\r\n");
  EXPECT_EQ(run_cli(dir, {"-t", "-", "a.t3d"}, "from stdin [NAZWA_PLIKU]").status, 0);
  EXPECT_EQ(read_file(dir / "a.inc"), "from stdin a\r\n");
}

TEST(Cli, ListsAndTemplatesWithAByteOrderMark) {
  // "a.t3d\r\nb.t3d\r\n" and "t [NAZWA_PLIKU]\n" in UTF-16, each way round.
  const std::string list_le("\xFF\xFE"
                            "a\0.\0t\0"
                            "3\0d\0\r\0\n\0"
                            "b\0.\0t\0"
                            "3\0d\0\r\0\n\0",
                            26);
  const std::string template_be("\xFE\xFF\0t\0 \0[\0N\0"
                                "A\0Z\0W\0"
                                "A\0_\0P\0L\0I\0K\0U\0]\0\n",
                                34);
  TempDir dir;
  write_file(dir / "models.txt", list_le);
  write_file(dir / "utf16.tpl", template_be);
  write_file(dir / "utf8.tpl", "\xEF\xBB\xBFu [NAZWA_PLIKU]");
  Outcome outcome = run_cli(dir, {"-t", "utf16.tpl", "models.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir / "a.inc"), "t a\r\n");
  EXPECT_EQ(read_file(dir / "b.inc"), "t b\r\n");
  outcome = run_cli(dir, {"-t", "utf8.tpl", "a.t3d"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir / "a.inc"), "u a\r\n");
}

TEST(Cli, DryRunPrintsThePathsAndWritesNothing) {
  TempDir dir;
  write_file(dir / "models.txt", "a\nsub\\z.t3d\n");
  Outcome outcome = run_cli(dir, {"-n", "models.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, dir / "a.inc" + eol + dir / "z.inc" + eol);
  EXPECT_FALSE(exists(dir / "a.inc"));
}

TEST(Cli, AFailureReportsOnStandardErrorAndExitsWithOne) {
  TempDir dir;
  Outcome outcome = run_cli(dir, {"missing.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "kolvex-cli: Cannot open file \"" + dir / "missing.txt" + "\". " +
                             no_such_file + "." + eol);
  outcome = run_cli(dir, {"a.t3d", "missing/b.t3d", "c.t3d"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "kolvex-cli: Cannot create file \"" + dir / "missing/b.inc" + "\". " +
                             no_such_folder + "." + eol);
  EXPECT_TRUE(exists(dir / "a.inc"));
  EXPECT_FALSE(exists(dir / "c.inc"));
}

TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--bogus", "a.t3d"}}) {
    Outcome outcome = run_cli(dir, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Usage"), std::string::npos) << outcome.err;
  }
  Outcome help = run_cli(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

TEST(Cli, AnArgumentThatNamesNoFileIsAUsageError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "d/list.txt", "a\n\nb\n");
  const std::vector<std::string> cases[] = {
      {""},
      {"."},
      {"/"},
      {"d/"},
      {"d\\."},
      {"d/.."},
      {"d/."},
      {"a.t3d", ".."},
      {"-t", "", "a.t3d"},
      {"-t", "d/", "a.t3d"},
      {"-n", "d/list.txt", "d/"},
#ifdef _WIN32
      {"C:"},
#else
      // On Windows a quoted argument cannot end in a backslash.
      {"d\\"},
#endif
  };
  for (const std::vector<std::string> &args : cases) {
    SCOPED_TRACE("\"" + args.back() + "\"");
    std::string named = args.front() == "-t" ? args[1] : args.back();
    Outcome outcome = run_cli(dir, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
              "kolvex-cli: \"" + named + "\" names no file." + eol);
    EXPECT_EQ(outcome.out, "");
  }
  // Nothing was written anywhere near.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"d"});

  // An empty line of a list file is still an entry: ".inc" in the list's folder.
  Outcome outcome = run_cli(dir, {"-n", "d/list.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, dir / "d/a.inc" + eol + dir / "d/.inc" + eol + dir / "d/b.inc" + eol);
}

#ifdef _WIN32
TEST(Cli, ExpandsWildcardsAsWindowsProgramsDo) {
  TempDir dir;
  for (const char *name : {"b.t3d", "a.t3d", "c.txt"})
    write_file(dir / name, "");
  Outcome outcome = run_cli(dir, {"-n", "*.t3d"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, dir / "a.inc" + eol + dir / "b.inc" + eol);
  // A pattern that matches nothing stays as it is, and gives the usual error.
  outcome = run_cli(dir, {"z*.t3d"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "kolvex-cli: Cannot create file \"" + dir / "z*.inc" + "\". " +
                             system_error_text(ERROR_INVALID_NAME) + "." + eol);
}

TEST(Cli, AnArgumentThatBeginsWithASlashIsAFile) {
  TempDir dir;
  Outcome outcome = run_cli(dir, {"-n", "/m/a.t3d"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // On the current drive; Wine takes such a path for one of its host's, on Z:.
  EXPECT_EQ(outcome.out.substr(1), ":\\m\\a.inc" + eol);
}
#endif

} // namespace
} // namespace kolvex
