// The built kolvex-cli, run end to end on real files: on Linux, and on
// Windows or under Wine.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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

// Two lines on standard error, as command-line tools give them, in English
// or in Polish.
std::string usage_error(const std::string &what, bool polish = false) {
  return "kolvex-cli: " + what + eol +
         (polish ? "Spróbuj 'kolvex-cli --help'." : "Try 'kolvex-cli --help'.") + eol;
}

#ifndef _WIN32
using Variables = std::vector<std::pair<std::string, std::string>>;

// kolvex-cli as run_cli() runs it, with the locale's `variables` set.
Outcome run_cli_in(const TempDir &dir, std::vector<std::string> args, Variables variables) {
  auto in_locale = [variables] {
    // The locales that the build made: no host locale is needed.
    ::setenv("LOCPATH", KOLVEX_LOCALES, 1);
    for (const auto &[name, value] : variables)
      ::setenv(name.c_str(), value.c_str(), 1);
  };
  return testing::finish_cli(dir, testing::start_cli(dir, std::move(args), "", "", in_locale));
}
const Variables in_polish{{"LANG", "pl_PL.UTF-8"}};
#endif

// The option parser's findings in Kolvex's own words, in both languages.
TEST(Cli, UsageErrorsSayWhatIsWrongAndWhereToReadMore) {
  TempDir dir;
  write_file(dir / "a.t3d", "");
  const struct {
    std::vector<std::string> args;
    std::string english, polish;
  } cases[] = {
      {{}, "FILE is required", "Nie podano PLIKU"},
      {{"--bogus", "a.t3d"},
       "The following argument was not expected: --bogus",
       "Nieoczekiwany argument: --bogus"},
      // The first unknown option, also when no FILE follows.
      {{"-x", "--bogus"},
       "The following argument was not expected: -x",
       "Nieoczekiwany argument: -x"},
      {{"-t"}, "--template needs a value", "--template wymaga wartości"},
      {{"-t", "a", "--template", "b", "a.t3d"},
       "--template is given more than once",
       "Opcję --template podano więcej niż raz"},
      {{"--dry-run=maybe", "a.t3d"},
       "--dry-run takes no value",
       "--dry-run nie przyjmuje wartości"},
      {{"-k", "-v", "-q"}, "FILE is required", "Nie podano PLIKU"},
      {{"--files-from"}, "--files-from needs a value", "--files-from wymaga wartości"},
      // Standard input is read once.
      {{"--files-from", "-", "-t", "-"},
       "--files-from and --template cannot both read standard input",
       "--files-from i --template nie mogą obie czytać standardowego wejścia"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.english);
    Outcome outcome = run_cli(dir, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.english));
    EXPECT_EQ(outcome.out, "");
#ifndef _WIN32
    outcome = run_cli_in(dir, c.args, in_polish);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.polish, true));
    EXPECT_EQ(outcome.out, "");
#endif
  }
  EXPECT_FALSE(exists(dir / "a.inc"));
}

TEST(Cli, HelpNamesItsArgumentsByWhatTheyAre) {
  TempDir dir;
  Outcome help = run_cli(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // FILE may be left out when --files-from names the models.
  EXPECT_NE(help.out.find("Usage: kolvex-cli [OPTIONS] [FILE...]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--files-from FILE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-t,--template TEMPLATE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
  EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
  Outcome version = run_cli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, 11), "kolvex-cli ");
#ifdef _WIN32
  // Windows programs answer "/?" and its kin with their help; "/h.t3d" is a file.
  for (std::string asked : {"/?", "-?", "/h", "/H", "/help", "/HELP"}) {
    SCOPED_TRACE(asked);
    Outcome outcome = run_cli(dir, {asked});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, help.out);
  }
  EXPECT_EQ(run_cli(dir, {"-n", "/h.t3d"}).err, usage_error("\"/h.t3d\" names no file."));
  EXPECT_FALSE(exists(dir / "?.inc"));
#endif
}

#ifndef _WIN32
// Under a Polish locale the help is Polish throughout, the option parser's
// own words too; the names of the options stay.
TEST(Cli, HelpInTheLanguageOfTheLocale) {
  TempDir dir;
  Outcome help = run_cli_in(dir, {"--help"}, in_polish);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char *polish :
       {"Zapisuje według szablonu", "Użycie: kolvex-cli [OPCJE] [PLIK...]",
        "Argumenty:", "PLIK ...", "Opcje:", "-t,--template SZABLON", "-n,--dry-run",
        "Wypisuje tę pomoc", "--files-from PLIK", "-k,--keep-going", "Nie pokazuje postępu"})
    EXPECT_NE(help.out.find(polish), std::string::npos) << polish << " in\n" << help.out;
  for (const char *english :
       {"Usage", "Options", "Print", "Display", "REQUIRED", "FILE", "include file"})
    EXPECT_EQ(help.out.find(english), std::string::npos) << english << " in\n" << help.out;
  // Without the locale's variables: English.
  EXPECT_EQ(run_cli_in(dir, {"--help"}, {{"LC_ALL", "C"}}).out, run_cli(dir, {"--help"}).out);
}
#endif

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
  // Played where the code page holds Polish names (kolvex_cli_test_polish_pack);
  // not skipped elsewhere, as a new machine's run fails on any skipped test.
  if (!testing::pack_names_held()) {
    std::cout << "not played: the code page holds no Polish names\n";
    return;
  }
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
// Kolvex's own reasons and texts speak the language of the locale's
// messages, as setlocale() picks it; the frames and the system's texts stay.
TEST(Cli, OwnReasonsInTheLanguageOfTheLocale) {
  TempDir dir;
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
      // LANGUAGE, which gettext reads, never splits the message in two.
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "pl"}}, false},
      {{{"LANG", "pl_PL.UTF-8"}, {"LANGUAGE", "de:en"}}, true},
      // A Polish locale that the system has not made: still Polish.
      {{{"LANG", "pl_PL.ISO-8859-2"}}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.variables.empty()
                     ? "none"
                     : c.variables.front().first + "=" + c.variables.front().second);
    Outcome outcome = run_cli_in(dir, {"none.t3d"}, c.variables);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.polish ? "\"none.t3d\" nie wskazuje pliku."
                                                : "\"none.t3d\" names no file.",
                                       c.polish));
    outcome = run_cli_in(dir, {"."}, c.variables);
    EXPECT_EQ(outcome.err,
              usage_error(c.polish ? "\".\" jest folderem; modele w nim wybiera opcja -r."
                                   : "\".\" is a folder; -r chooses the models in it.",
                          c.polish));
    testing::make_folder(dir / "empty");
    outcome = run_cli_in(dir, {"-r", "empty"}, c.variables);
    EXPECT_EQ(outcome.err, c.polish ? "kolvex-cli: \"empty\" nie zawiera modeli.\n"
                                    : "kolvex-cli: \"empty\" holds no models.\n");
  }
  // The file system's reasons speak it too: a list file's pipe that nothing
  // writes to, after the wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  auto polish_locale = [] {
    ::setenv("LOCPATH", KOLVEX_LOCALES, 1);
    ::setenv("LANG", "pl_PL.UTF-8", 1);
  };
  Outcome outcome = testing::finish_cli(
      dir, testing::start_cli(dir, {"pipe.txt"}, "", "", polish_locale), "", 30);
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

// The message of an include file that cannot be created, as standard error
// has it.
std::string cannot_create(const std::string &path, const std::string &why) {
  return "kolvex-cli: Cannot create file \"" + path + "\". " + why + "." + eol;
}

// -v ends with the run's summary on standard error, after any message, in
// the language of the locale; its numbers add up to the entries.
TEST(Cli, VerboseEndsWithTheRunsSummary) {
  TempDir dir;
  for (const char *name : {"a.t3d", "b.t3d", "c.t3d"})
    write_file(dir / name, "");
  ASSERT_EQ(run_cli(dir, {"b.t3d"}).status, 0); // b.inc holds its bytes from now on
  std::filesystem::create_directory(dir / "c.inc");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message, english, polish;
  } cases[] = {
      {{"-v", "a.t3d", "b.t3d", "a.t3d"},
       0,
       "",
       "Done. Include files written: 1, unchanged: 1, repeated: 1.",
       "Gotowe. Zapisano plików .inc: 1, bez zmian: 1, powtórzone: 1."},
      {{"--verbose", "b.t3d", "c.t3d", "a.t3d"},
       1,
       cannot_create(dir / "c.inc", is_a_folder),
       "Failed. Include files written: 0, unchanged: 1, skipped: 2.",
       "Błąd. Zapisano plików .inc: 0, bez zmian: 1, pominięto: 2."},
      // A list file's lines are counted as its entries.
      {{"-v", "list.txt"},
       0,
       "",
       "Done. Include files written: 1, unchanged: 1.",
       "Gotowe. Zapisano plików .inc: 1, bez zmian: 1."},
      // Without -v, nothing but the messages.
      {{"b.t3d", "c.t3d"}, 1, cannot_create(dir / "c.inc", is_a_folder), "", ""},
  };
  write_file(dir / "list.txt", "a\r\nb.t3d\r\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.english);
    std::filesystem::remove(dir / "a.inc");
    Outcome outcome = run_cli(dir, c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.message + c.english + (c.english.empty() ? "" : eol));
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(exists(dir / "a.inc") == (c.status == 0));
#ifndef _WIN32
    std::filesystem::remove(dir / "a.inc");
    outcome = run_cli_in(dir, c.args, in_polish);
    EXPECT_EQ(outcome.status, c.status);
    // The system's reason in the message may be Polish or not, as the
    // system's own catalogues are installed or not: the summary ends it.
    const std::string last =
        outcome.err.substr(outcome.err.rfind('\n', outcome.err.size() - 2) + 1);
    EXPECT_EQ(c.polish.empty() ? outcome.err : last,
              c.polish.empty() ? outcome.err : c.polish + "\n");
    EXPECT_EQ(outcome.err.find("Include"), std::string::npos) << outcome.err;
#endif
  }
}

// -k: each file that fails is reported as it happens and the run goes on;
// the status says that some failed. Faults that hold for root: a folder
// where the include file goes, and a name too long for the system.
TEST(Cli, KeepGoingReportsEachFailureAndWritesTheRest) {
  TempDir dir;
#ifdef _WIN32
  const std::string second = "d.t3d", second_include = "d.inc";
  const std::string second_why = is_a_folder;
#else
  const std::string second = std::string(252, 'n'), second_include = second + ".inc";
  const std::string second_why = "File name too long";
#endif
  const std::vector<std::string> models = {"a.t3d", "b.t3d", "c.t3d", second, "e.t3d"};
  for (const std::string &model : models)
    write_file(dir / model, "");
  std::filesystem::create_directory(dir / "b.inc");
#ifdef _WIN32
  std::filesystem::create_directory(dir / "d.inc");
#endif
  std::vector<std::string> args = {"-k", "-v"};
  args.insert(args.end(), models.begin(), models.end());
  Outcome outcome = run_cli(dir, args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, cannot_create(dir / "b.inc", is_a_folder) +
                             cannot_create(dir / second_include, second_why) +
                             "Failed. Include files written: 3, unchanged: 0, failed: 2, "
                             "skipped: 0." +
                             eol);
  for (const char *written : {"a.inc", "c.inc", "e.inc"})
    EXPECT_TRUE(exists(dir / written)) << written;
  // Without -k the first failure ends the run.
  for (const char *written : {"a.inc", "c.inc", "e.inc"})
    std::filesystem::remove(dir / written);
  args.erase(args.begin());
  outcome = run_cli(dir, args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, cannot_create(dir / "b.inc", is_a_folder) +
                             "Failed. Include files written: 1, unchanged: 0, skipped: 4." + eol);
  EXPECT_FALSE(exists(dir / "c.inc"));
}

// --files-from: models named in a file or on standard input, one a line or
// NUL-separated, after the arguments; each include file beside its model.
TEST(Cli, FilesFromNamesModelsInAFileOrOnStandardInput) {
  TempDir dir;
  testing::make_folder(dir / "sub");
  testing::make_folder(dir / "pack/in");
  for (const char *name : {"a.t3d", "sub/b.t3d", "c d.t3d", "x.txt", "pack/in/p.t3d"})
    write_file(dir / name, "");
  write_file(dir / "names", "sub/b.t3d\r\n\r\nc d.t3d\rx.txt\n");
  write_file(dir / "names0", std::string("c d.t3d\0sub/b.t3d\0", 19));
  write_file(dir / "folders", "pack\na.t3d\n");
  const std::string a = dir / "a.inc", b = dir / "sub/b.inc", cd = dir / "c d.inc",
                    x = dir / "x.txt.inc", p = dir / "pack/in/p.inc";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> written;
  } cases[] = {
      // The arguments first; a .txt is a model among the names.
      {{"a.t3d", "--files-from", "names"}, "", {a, b, cd, x}},
      {{"--files-from", "-"}, "a.t3d\nsub/b.t3d", {a, b}},
      {{"-0", "--files-from", "names0"}, "", {cd, b}},
      {{"--null", "--files-from", "-", "a.t3d"}, std::string("sub/b.t3d\0", 10), {a, b}},
      // With -r a folder among the names is searched.
      {{"-r", "--files-from", "folders"}, "", {p, a}},
      // Nothing named, nothing written.
      {{"--files-from", "-"}, "\r\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> dry = c.args;
    dry.insert(dry.begin(), "-n");
    Outcome outcome = run_cli(dir, dry, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::string expected;
    for (const std::string &path : c.written)
      expected += path + eol;
    EXPECT_EQ(outcome.out, expected);
    outcome = run_cli(dir, c.args, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out + outcome.err, "");
    for (const std::string &path : c.written) {
      EXPECT_TRUE(exists(path)) << path;
      std::filesystem::remove(path);
    }
  }
}

// Every name from the file is held to the argument rule before anything is
// written; a file of names that cannot be read fails as a list file does.
TEST(Cli, FilesFromChecksEveryNameFirst) {
  TempDir dir;
  testing::make_folder(dir / "d");
  write_file(dir / "a.t3d", "");
  write_file(dir / "missing", "a.t3d\nnone.t3d\n");
  write_file(dir / "folder", "a.t3d\nd\n");
  write_file(dir / "zeros", std::string("a.t3d\0d", 7));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--files-from", "missing"}, "\"none.t3d\" names no file."},
      {{"--files-from", "-", "a.t3d"}, "\"gone.t3d\" names no file."},
      {{"--files-from", "folder"}, "\"d\" is a folder; -r chooses the models in it."},
      // Without -0, a NUL byte is no part of a name.
      {{"--files-from", "zeros"}, "\"zeros\" holds a NUL byte; -0 reads names that end in one"},
      {{"--files-from", "d/", "a.t3d"}, "\"d/\" names no file."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    Outcome outcome = run_cli(dir, c.args, "a.t3d\ngone.t3d\n");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, usage_error(c.error));
    EXPECT_FALSE(exists(dir / "a.inc"));
  }
  Outcome outcome = run_cli(dir, {"--files-from", "none", "a.t3d"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "kolvex-cli: Cannot open file \"" + dir / "none" + "\". " + no_such_file + "." + eol);
  EXPECT_FALSE(exists(dir / "a.inc"));
}

} // namespace
} // namespace kolvex
