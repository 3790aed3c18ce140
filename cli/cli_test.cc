// The built kolvex-cli, run end to end on real files: on Linux, and on
// Windows or under Wine.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifdef _WIN32
#include "host/host.h"
#include "host/windows/wide.h"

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
const std::string is_a_folder = system_error_text(ERROR_ACCESS_DENIED);
#else
const std::string eol = "\n";
const std::string no_such_file = "No such file or directory";
const std::string is_a_folder = "Is a directory";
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
  write_file(dir / "a.t3d", "");
  write_file(dir / "b.t3d", "");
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
  write_file(dir / "a.t3d", "");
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
  // The second include file's name is taken by a folder.
  for (const char *name : {"a.t3d", "b.t3d", "c.t3d"})
    write_file(dir / name, "");
  std::filesystem::create_directory(dir / "b.inc");
  outcome = run_cli(dir, {"a.t3d", "b.t3d", "c.t3d"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "kolvex-cli: Cannot create file \"" + dir / "b.inc" + "\". " + is_a_folder + "." + eol);
  EXPECT_TRUE(exists(dir / "a.inc"));
  EXPECT_FALSE(exists(dir / "c.inc"));
}

// Two lines on standard error, as command-line tools give them.
std::string usage_error(const std::string &what) {
  return "kolvex-cli: " + what + eol + "Try 'kolvex-cli --help'." + eol;
}

TEST(Cli, UsageErrorsSayWhatIsWrongAndWhereToReadMore) {
  TempDir dir;
  write_file(dir / "a.t3d", "");
  const struct {
    std::vector<std::string> args;
    std::string what;
  } cases[] = {
      {{}, "FILE is required"},
      {{"--bogus", "a.t3d"}, "The following argument was not expected: --bogus"},
      {{"-t"}, "--template: 1 required TEMPLATE missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = run_cli(dir, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.what));
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(exists(dir / "a.inc"));
}

TEST(Cli, HelpNamesItsArgumentsByWhatTheyAre) {
  TempDir dir;
  Outcome help = run_cli(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Usage: kolvex-cli [OPTIONS] FILE..."), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-t,--template TEMPLATE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
  EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
  Outcome version = run_cli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, 11), "kolvex-cli ");
#ifdef _WIN32
  // Windows programs answer "/?" with their help.
  Outcome asked = run_cli(dir, {"/?"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.out, help.out);
  EXPECT_FALSE(exists(dir / "?.inc"));
#endif
}

// Each file argument names an existing file that is not a folder, checked
// before anything is written, in a dry run too.
TEST(Cli, AnArgumentThatNamesNoFileIsAUsageError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "d/list.txt", "a\n\nb\n");
  write_file(dir / "d/m.t3d", "");
  const std::vector<std::string> cases[] = {
      {""},
      {"missing.t3d"},
      {"d/m.t3d", "missing.t3d"},
      // The shell's pattern that matched nothing, passed on as it is.
      {"*.t3d"},
      {"-n", "*.t3d"},
      {"-r", "d/m.t3d", "missing.t3d"},
      // A list file among others is a model: it is checked as one.
      {"d/m.t3d", "missing.txt"},
      {"-t", "", "d/m.t3d"},
      {"-t", "d/", "d/m.t3d"},
      {"-t", ".", "d/m.t3d"},
      {"-t", "..", "d/m.t3d"},
#ifdef _WIN32
      // A device, whatever its folder or extension, is no file on a disk,
      // though the system answers for it.
      {"con"},
      {"-n", "nul"},
      {"-n", "X:\\h\\con.t3d"},
      {"-n", "d\\aux.t3d"},
      {"d/m.t3d", "COM1.t3d"},
      {"-n", "\\\\.\\nul"},
      // A Windows wildcard that matched nothing.
      {"-n", "d\\*.x3d"},
      {"-n", "none\\*.t3d"},
#else
      // On Windows a quoted argument cannot end in a backslash, and "d\." is d.
      {"d\\"},
      {"d\\."},
#endif
  };
  for (const std::vector<std::string> &args : cases) {
    SCOPED_TRACE("\"" + args.back() + "\"");
    std::string named = args.front() == "-t" ? args[1] : args.back();
    Outcome outcome = run_cli(dir, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error("\"" + named + "\" names no file."));
    EXPECT_EQ(outcome.out, "");
  }
  // Nothing was written anywhere near.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path()))
    names.push_back(std::filesystem::relative(entry.path(), dir.path()).generic_string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d", "d/list.txt", "d/m.t3d"}));

  // An empty line of a list file is still an entry: ".inc" in the list's folder;
  // the lines are names only, never checked.
  Outcome outcome = run_cli(dir, {"-n", "d/list.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, dir / "d/a.inc" + eol + dir / "d/.inc" + eol + dir / "d/b.inc" + eol);
}

// Without -r a folder is a usage error that says what -r does, so that a
// script's stray folder never starts a walk.
TEST(Cli, AFolderWithoutRecursiveIsAUsageError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "d/m.t3d", "");
  write_file(dir / "d/list.txt", "m\n");
  const std::vector<std::string> cases[] = {
      {"d"},       {"d/"},           {"."},
      {".."},      {"d/.."},         {"d/."},
      {"-n", "d"}, {"d/m.t3d", "d"}, {"d/list.txt", "d/"},
#ifdef _WIN32
      {"C:"},      {"d\\."},
#else
      {"/"},
#endif
  };
  for (const std::vector<std::string> &args : cases) {
    SCOPED_TRACE("\"" + args.back() + "\"");
    Outcome outcome = run_cli(dir, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              usage_error("\"" + args.back() + "\" is a folder; -r chooses the models in it."));
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(exists(dir / "d.inc"));
  EXPECT_FALSE(exists(dir / "d/m.inc"));
}

// The include file that a model beside it gets.
std::string include_of(const std::string &model) {
  const size_t dot = model.rfind(".t3d");
  return (dot != std::string::npos && dot + 4 == model.size() ? model.substr(0, dot) : model) +
         ".inc";
}

// Hides a file or folder as the system's file manager does by default.
void hide(const TempDir &dir, const std::string &name) {
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(to_wide(dir / name).c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
  (void)dir, (void)name;
#endif
}

TEST(Cli, RecursiveWritesBesideEveryModelOfANestedPack) {
  if (!testing::pack_names_held())
    GTEST_SKIP() << "the code page holds no Polish names: kolvex_cli_test_polish_pack runs it";
  TempDir dir;
  testing::make_folder(dir / "pack");
  const std::vector<std::string> models = testing::write_pack(dir / "pack");
  std::vector<std::string> files = testing::files_below(dir / "pack");
  // Hidden files and folders are no models.
#ifdef _WIN32
  const std::string hidden_file = "ukryty.t3d", hidden_folder = "drzewa/ukryte";
#else
  const std::string hidden_file = ".ukryty.t3d", hidden_folder = "drzewa/.ukryte";
#endif
  testing::make_folder(dir / ("pack/" + hidden_folder));
  for (const std::string &name : {hidden_file, hidden_folder + "/c.t3d"}) {
    write_file(dir / ("pack/" + name), "");
    files.push_back(name);
  }
  hide(dir, "pack/" + hidden_file);
  hide(dir, "pack/" + hidden_folder);

  // A dry run names them in order and writes nothing.
  Outcome dry = run_cli(dir, {"-n", "-r", "pack"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  std::string expected;
  for (const std::string &model : models)
    expected += include_of(dir / ("pack/" + model)) + eol;
#ifdef _WIN32
  // Standard output that is a file gets the code page's bytes.
  expected = testing::in_code_page(expected);
#endif
  EXPECT_EQ(dry.out, expected);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(testing::files_below(dir / "pack"), files);

  Outcome outcome = run_cli(dir, {"--recursive", "pack"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");
  for (const std::string &model : models) {
    files.push_back(include_of(model));
    const std::string base = include_of(model.substr(model.rfind('/') + 1));
    EXPECT_NE(read_file(dir / ("pack/" + include_of(model)))
                  .find(testing::in_code_page("posers/" + base)),
              std::string::npos)
        << model;
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(testing::files_below(dir / "pack"), files);
}

TEST(Cli, FoldersAndFilesAreChosenInTheOrderGiven) {
  TempDir dir;
  testing::make_folder(dir / "p/s");
  testing::make_folder(dir / "q");
  write_file(dir / "p/s/a.t3d", "");
  write_file(dir / "q/b.t3d", "");
  write_file(dir / "m.t3d", "");
  write_file(dir / "list.txt", "x\n");
  // More than one item: the .txt is a model like any other.
  Outcome mixed = run_cli(dir, {"-n", "-r", "q", "list.txt", "p", "m.t3d"});
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(mixed.out, dir / "q/b.inc" + eol + dir / "list.txt.inc" + eol + dir / "p/s/a.inc" +
                           eol + dir / "m.inc" + eol);
  // One .txt alone stays a list file, with -r too.
  Outcome listed = run_cli(dir, {"-n", "-r", "list.txt"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, dir / "x.inc" + eol);
  // A model file alone, with -r, is as without it.
  Outcome model = run_cli(dir, {"-r", "m.t3d"});
  ASSERT_EQ(model.status, 0) << model.err;
  EXPECT_TRUE(exists(dir / "m.inc"));
}

TEST(Cli, AFolderWithoutModelsFailsTheChoiceAndWritesNothing) {
  TempDir dir;
  testing::make_folder(dir / "full");
  testing::make_folder(dir / "empty/below");
  testing::make_folder(dir / "textures");
  write_file(dir / "full/a.t3d", "");
  write_file(dir / "textures/a.bmp", "");
  write_file(dir / "textures/a.t3d.bak", "");
  const struct {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{"-r", "empty"}, "empty"},
      {{"-r", "full", "textures"}, "textures"},
      {{"-r", "-n", "empty/below"}, "empty/below"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    Outcome outcome = run_cli(dir, c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "kolvex-cli: \"" + c.folder + "\" holds no models." + eol);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(exists(dir / "full/a.inc"));
  // A folder that is not there names no file.
  Outcome missing = run_cli(dir, {"-r", "gone"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, usage_error("\"gone\" names no file."));
}

// One argument that ends exactly in ".txt" is a list file: missing, or a
// folder, it fails as it is opened, with -r too.
TEST(Cli, AListFileThatCannotBeOpenedFailsWithItsOpenError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d.txt");
  for (std::string list : {"x.txt", "d.txt"}) {
    for (std::string option : {"-v", "-n", "-r"}) {
      SCOPED_TRACE(list + " " + option);
      Outcome outcome = run_cli(dir, option == "-v" ? std::vector<std::string>{list}
                                                    : std::vector<std::string>{option, list});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.substr(0, outcome.err.find('"', 30) + 1),
                "kolvex-cli: Cannot open file \"" + dir / list + "\"");
      EXPECT_EQ(outcome.out, "");
    }
  }
}

#ifndef _WIN32
// Kolvex's own reasons speak the language of the locale's messages, as
// setlocale() picks it; the frames and the system's texts stay.
TEST(Cli, OwnReasonsInTheLanguageOfTheLocale) {
  TempDir dir;
  using Variables = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Variables variables;
    bool polish;
  } cases[] = {
      {{{"LC_ALL", "pl_PL.UTF-8"}}, true},
      {{{"LANG", "pl_PL.UTF-8"}}, true},
      {{{"LC_MESSAGES", "pl_PL.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "pl_PL.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LANG", "pl_PL.UTF-8"}}, true},
      {{{"LANG", "en_US.UTF-8"}}, false},
      {{}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.variables.empty()
                     ? "none"
                     : c.variables.front().first + "=" + c.variables.front().second);
    Variables variables = c.variables;
    auto in_locale = [variables] {
      // The locales that the build made: no host locale is needed.
      ::setenv("LOCPATH", KOLVEX_LOCALES, 1);
      for (const auto &[name, value] : variables)
        ::setenv(name.c_str(), value.c_str(), 1);
    };
    Outcome outcome =
        testing::finish_cli(dir, testing::start_cli(dir, {"none.t3d"}, "", "", in_locale));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.polish ? "\"none.t3d\" nie wskazuje pliku."
                                                : "\"none.t3d\" names no file."));
    outcome = testing::finish_cli(dir, testing::start_cli(dir, {"."}, "", "", in_locale));
    EXPECT_EQ(outcome.err,
              usage_error(c.polish ? "\".\" jest folderem; modele w nim wybiera opcja -r."
                                   : "\".\" is a folder; -r chooses the models in it."));
    testing::make_folder(dir / "empty");
    outcome = testing::finish_cli(dir, testing::start_cli(dir, {"-r", "empty"}, "", "", in_locale));
    EXPECT_EQ(outcome.err, c.polish ? "kolvex-cli: \"empty\" nie zawiera modeli.\n"
                                    : "kolvex-cli: \"empty\" holds no models.\n");
  }
  // The file system's reasons speak it too: a list file's pipe that nothing
  // writes to, after the wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  auto in_polish = [] {
    ::setenv("LOCPATH", KOLVEX_LOCALES, 1);
    ::setenv("LANG", "pl_PL.UTF-8", 1);
  };
  Outcome outcome =
      testing::finish_cli(dir, testing::start_cli(dir, {"pipe.txt"}, "", "", in_polish), "", 30);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "kolvex-cli: Cannot open file \"" + dir / "pipe.txt" +
                             "\". Nic nie zapisuje do potoku.\n");
}
#endif

#ifdef _WIN32
TEST(Cli, ExpandsWildcardsAsWindowsProgramsDo) {
  TempDir dir;
  for (const char *name : {"b.t3d", "a.t3d", "c.txt"})
    write_file(dir / name, "");
  Outcome outcome = run_cli(dir, {"-n", "*.t3d"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, dir / "a.inc" + eol + dir / "b.inc" + eol);
  // A pattern that matches nothing stays as it is, and names no file.
  outcome = run_cli(dir, {"z*.t3d"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, usage_error("\"z*.t3d\" names no file."));
}

TEST(Cli, AnArgumentThatBeginsWithASlashIsAFile) {
  TempDir dir;
  // Not an option: a file, which is not there.
  Outcome outcome = run_cli(dir, {"-n", "/m/a.t3d"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, usage_error("\"/m/a.t3d\" names no file."));
}
#endif

} // namespace
} // namespace kolvex
