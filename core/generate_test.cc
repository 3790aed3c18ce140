/*
 * These tests pin the template's rendering, the path chosen for each include file, and whole runs
 * that write real files into a temporary folder. Rendering is checked against a slower reference
 * built from the plain text helpers, so the two must agree byte for byte. Path tests pass an
 * explicit style and touch no disk. The fixture tests fill in the choice first, then generate
 * through either the throwing entry point or kolvex::run, which returns a tally and a stored
 * failure, and finally read the files back.
 */
#include "core/generate.h"
#include "core/run.h"

#include "host/host.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kolvex {
namespace {

using namespace std::string_view_literals;
using testing::exists;
using testing::generate;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The include file's bytes worked out step by step, one entry at a time.
std::string step_by_step(std::string_view template_text, std::string_view base,
                         const LeadBytes &lead = {}) {
  // Breaks are made uniform before the replacement, and the text is split again after it, because
  // a base name can bring in line breaks or a NUL of its own.
  std::string joined = join_lines(split_lines(template_text));
  return join_lines(split_lines(replace_all(joined, placeholder, base, lead)));
}

std::string rendered(std::string_view template_text, std::string_view base,
                     const LeadBytes &lead = {}) {
  // The buffer starts with text in it, so a render that kept old contents would show in the
  // result.
  std::string out = "left over";
  return std::string(Template(template_text, lead).render(base, out));
}

TEST(Template, BuiltInTemplateForAbc) {
  std::string bytes = rendered(built_in_template, "abc");
  EXPECT_EQ(bytes, "origin (p2) (p3) (p4)\r\n"
                   "rotate 0 (p5) 0\r\n"
                   "node 500 0 none model 0 0 0 0 posers/abc.inc (p1) endmodel\r\n"
                   "\r\n"
                   "rotate 0 0 0\r\n"
                   "endorigin\r\n");
}

TEST(Template, MatchesTheStepByStepResult) {
  const std::string_view templates[] = {
      // Placeholders: none, one, twice in a row, at both ends.
      "no placeholder\nhere",
      "[NAZWA_PLIKU]",
      "x [NAZWA_PLIKU][NAZWA_PLIKU] y\r\n",
      "[NAZWA_PLIKU]\n[nazwa_pliku]\n[NAZWA_PLIKU]",
      // Empty, and final breaks of every kind.
      "",
      "a\r\n",
      "a\r\n\r\n",
      "a\n\r[NAZWA_PLIKU]\r",
      // NUL ends the template.
      "a [NAZWA_PLIKU]\0b [NAZWA_PLIKU]"sv,
  };
  const std::string_view bases[] = {
      "a",
      "",
      "x.t3d",
      "[NAZWA_PLIKU]",
      "\xFF\xFE",
      // Base names holding line breaks or NUL change the lines.
      "a\rb",
      "a\nb",
      "a\r\n",
      "\r",
      "a\0b"sv,
      "\n\r",
  };
  // Every template meets every base, 9 by 11 pairs, and the trace prints both with escapes so that
  // a failing pair with control bytes can be read.
  for (std::string_view text : templates)
    for (std::string_view base : bases) {
      SCOPED_TRACE(::testing::PrintToString(std::string(text)) + " with " +
                   ::testing::PrintToString(std::string(base)));
      EXPECT_EQ(rendered(text, base), step_by_step(text, base));
    }
}

TEST(Template, NeverMatchesFromATrailingByte) {
  const LeadBytes shift_jis = lead_bytes_in({{0x81, 0x9F}, {0xE0, 0xFC}});
  // "\x81[" is one character, so the placeholder starts only at the second "[".
  std::string_view text = "\x81[NAZWA_PLIKU] [NAZWA_PLIKU]";
  // 0x81 is a lead byte here and takes the first "[" as its second byte, so only the later
  // placeholder becomes "a".
  EXPECT_EQ(rendered(text, "a", shift_jis), "\x81[NAZWA_PLIKU] a\r\n");
  EXPECT_EQ(rendered(text, "a", shift_jis), step_by_step(text, "a", shift_jis));
  // With no lead bytes both placeholders match. The literal is cut after \x81 because a hex escape
  // runs on through every hex digit, and the "a" would become part of it.
  EXPECT_EQ(rendered(text, "a"), "\x81"
                                 "a a\r\n");
}

TEST(IncludePathFor, Windows) {
  // The style is fixed to Windows, so the backslash cases give the same result on any host.
  const Rules rules{Style::windows, {}};
  struct Case {
    std::string_view entry;
    bool list_file_mode;
    std::string_view chosen, path;
  } cases[] = {
      // Models: beside each model.
      {"C:\\m\\a.t3d", false, "C:\\m\\a.t3d", "C:\\m\\a.inc"},
      {"C:\\a.t3d", false, "C:\\a.t3d", "C:\\\\a.inc"},
      {"C:\\m\\a.T3D", false, "C:\\m\\a.T3D", "C:\\m\\a.T3D.inc"},
      {"\\\\srv\\share\\a.t3d", false, "\\\\srv\\share\\a.t3d", "\\\\srv\\share\\a.inc"},
      {"C:a.t3d", false, "C:a.t3d", "C:\\a.inc"},
      // A list file: in its folder, whatever folder the entry names.
      {"a", true, "C:\\l\\models.txt", "C:\\l\\a.inc"},
      {"sub\\c", true, "C:\\l\\models.txt", "C:\\l\\c.inc"},
      {"", true, "C:\\l\\models.txt", "C:\\l\\.inc"},
      // Bare names outside list file mode have no folder.
      {"a", false, "C:\\l\\models.txt", "\\a.inc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entry));
    // The folder and the name are joined with a backslash even when the folder is a drive root or
    // empty: "C:\a.t3d" gives "C:\\a.inc", and the bare "a" gives "\a.inc". The ending ".t3d" is
    // dropped only in lower case, so "a.T3D" becomes "a.T3D.inc".
    EXPECT_EQ(include_path_for(c.entry, c.list_file_mode, c.chosen, rules), c.path);
  }
}

TEST(IncludePathFor, AListFileKeepsEveryFileInItsFolder) {
  struct Case {
    std::string_view line, posix, windows;
  } cases[] = {
      // line                 list /l/models.txt  list X:\l\models.txt
      {"a.t3d", "/l/a.inc", "X:\\l\\a.inc"},       {"sub\\c.t3d", "/l/c.inc", "X:\\l\\c.inc"},
      {"sub/d.t3d", "/l/d.inc", "X:\\l\\d.inc"},   {"C:\\m\\e.t3d", "/l/e.inc", "X:\\l\\e.inc"},
      {"v1:f.t3d", "/l/v1:f.inc", "X:\\l\\f.inc"}, {"/elsewhere/z.t3d", "/l/z.inc", "X:\\l\\z.inc"},
      {"../../g.t3d", "/l/g.inc", "X:\\l\\g.inc"}, {"..\\..\\h.t3d", "/l/h.inc", "X:\\l\\h.inc"},
      {"C:/m/i.t3d", "/l/i.inc", "X:\\l\\i.inc"},  {"..", "/l/...inc", "X:\\l\\...inc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.line));
    ModelList models = list_models(c.line, {Style::posix, {}});
    // Both slashes separate folders under either style, but a colon does so only on Windows:
    // "v1:f.t3d" gives "v1:f.inc" here and "f.inc" there. The entry ".." counts as a plain name,
    // hence "...inc".
    EXPECT_EQ(include_path_for(models.front(), true, "/l/models.txt", {Style::posix, {}}), c.posix);
    EXPECT_EQ(include_path_for(models.front(), true, "X:\\l\\models.txt", {Style::windows, {}}),
              c.windows);
  }
  EXPECT_EQ(include_path_for("/m/a.t3d", false, "/m/a.t3d", {Style::posix, {}}), "/m/a.inc");
}

class GenerateTest : public ::testing::Test {
protected:
  // The default template is the placeholder alone, so each file holds its own base name and a line
  // break. The choice and the mode are read at the call, so a test sets them first.
  size_t run(std::string_view template_text = "[NAZWA_PLIKU]") {
    return generate(choice, list_file_mode, Template(template_text), fs, rules);
  }

  TempDir dir;
  RealDisk fs;
  Rules rules{native_style, {}};
  Choice choice;
  bool list_file_mode = false;
};

TEST_F(GenerateTest, ModelsGetTheirFileBesideThem) {
  // Only the folder is made, since the output needs it; the models themselves need not exist.
  std::filesystem::create_directory(dir / "m");
  choice =
      choose_models({dir / "a.t3d", dir / "m/b.T3D", dir / "x.t3d.bak"}, fs, rules, list_file_mode);
  EXPECT_EQ(run("name=[NAZWA_PLIKU]\n"), 3u);
  EXPECT_EQ(read_file(dir / "a.inc"), "name=a\r\n");
  EXPECT_EQ(read_file(dir / "m/b.T3D.inc"), "name=b.T3D\r\n");
  // "x.t3d.bak" loses its last four characters and becomes "x.t3d", while "b.T3D" above loses
  // nothing.
  EXPECT_EQ(read_file(dir / "x.t3d.inc"), "name=x.t3d\r\n");
}

TEST_F(GenerateTest, AListFileTwiceWritesTheSameFilesInItsFolder) {
  // The folder exists, so the absence of sub/c.inc below shows that the entry's folder was
  // ignored, not that it could not be written to.
  std::filesystem::create_directory(dir / "sub");
  // The blank last line is an entry too, with an empty name, and yields ".inc".
  write_file(dir / "models.txt", "a.t3d\nsub\\c.t3d\n\n");
  choice = choose_models({dir / "models.txt"}, fs, rules, list_file_mode);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    run("model [NAZWA_PLIKU].t3d\n");
    EXPECT_EQ(read_file(dir / "a.inc"), "model a.t3d\r\n");
    EXPECT_EQ(read_file(dir / "c.inc"), "model c.t3d\r\n");
    EXPECT_EQ(read_file(dir / ".inc"), "model .t3d\r\n");
    EXPECT_FALSE(exists(dir / "sub/c.inc"));
  }
}

TEST_F(GenerateTest, TheLaterOfTwoEntriesWithOneNameWins) {
  // Both entries lead to a.inc.
  choice.models = {dir / "a.t3d", dir / "a"};
  run("[NAZWA_PLIKU][NAZWA_PLIKU]\n\n");
  EXPECT_EQ(read_file(dir / "a.inc"), "aa\r\n\r\n");
  choice.models = {dir / "a.t3d"};
  // An empty template renders to no bytes, and the six bytes of the first run must not survive.
  run("");
  EXPECT_EQ(read_file(dir / "a.inc"), "");
}

TEST_F(GenerateTest, AFailureKeepsTheFilesBeforeItAndSkipsTheRest) {
  choice.models = {dir / "1.t3d", dir / "2.t3d", dir / "missing/3.t3d", dir / "4.t3d",
                   dir / "5.t3d"};
  try {
    run();
    FAIL() << "no error";
  } catch (const Error &e) {
    // The system's own words follow; the host's tests check them.
    std::string expected = "Cannot create file \"" + dir / "missing/3.inc" + "\". ";
    // Only the start is compared, because the rest of the message differs between systems.
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
  }
  EXPECT_EQ(read_file(dir / "1.inc"), "1\r\n");
  EXPECT_EQ(read_file(dir / "2.inc"), "2\r\n");
  EXPECT_FALSE(exists(dir / "4.inc"));
  EXPECT_FALSE(exists(dir / "5.inc"));
}

TEST_F(GenerateTest, TheTallyCountsWrittenUnchangedAndRepeatedFilesUpToAFailure) {
  write_file(dir / "same.inc", "same\r\n");
  write_file(dir / "other.inc", "old\r\n");
  choice.models = {dir / "new.t3d", dir / "same.t3d", dir / "other.t3d", dir / "same.t3d"};
  // The lambda reads choice.models anew at each call, so the list assigned further down reaches
  // the next job.
  auto job = [&] {
    return Job{choice.models, choice.chosen_path, false, Template("[NAZWA_PLIKU]"), rules};
  };
  Cancel cancel;
  // The qualified name is needed: inside the fixture, plain run finds the member function.
  RunResult result = kolvex::run(job(), fs, cancel);
  Tally tally = result.tally;
  EXPECT_EQ(tally.done(), 4u);
  // new.inc is created and other.inc changes from "old" to "other"; same.inc already holds the
  // right bytes.
  EXPECT_EQ(tally.written, 2u);
  // The second same.t3d shares the first one's file.
  EXPECT_EQ(tally.unchanged, 1u);
  EXPECT_EQ(tally.repeated, 1u);

  // A stop and a failure leave the counts of the entries done before them.
  tally = kolvex::run(job(), fs, cancel, [&](size_t done, size_t) {
            if (done == 3)
              cancel.set();
          }).tally;
  EXPECT_EQ(tally.written, 0u);
  // All files are now up to date, and the stop at 3 comes before the repeated entry is counted.
  EXPECT_EQ(tally.unchanged, 3u);
  choice.models = {dir / "a.t3d", dir / "same.t3d", dir / "missing/b.t3d", dir / "c.t3d"};
  // The flag stays set after a stop, so it is cleared before being used again.
  cancel.clear();
  result = kolvex::run(job(), fs, cancel);
  // kolvex::run hands the failure back as an exception pointer, which keeps the tally available;
  // rethrowing needs it to be non-null.
  EXPECT_THROW(std::rethrow_exception(result.failure), Error);
  tally = result.tally;
  EXPECT_EQ(tally.written, 1u);
  EXPECT_EQ(tally.unchanged, 1u);
}

TEST_F(GenerateTest, AnEmptyListWritesNothing) {
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(GenerateTest, ProgressCanStopBeforeTheNextFile) {
  choice.models = {dir / "1.t3d", dir / "2.t3d", dir / "3.t3d"};
  std::vector<size_t> seen;
  Cancel cancel;
  size_t done =
      kolvex::run({choice.models, choice.chosen_path, false, Template("x"), rules}, fs, cancel,
                  [&](size_t done, size_t total) {
                    EXPECT_EQ(total, 3u);
                    seen.push_back(done);
                    if (done >= 2)
                      cancel.set();
                  })
          .tally.done();
  EXPECT_EQ(done, 2u);
  // Progress is reported before each file, starting at 0. The stop set at 2 takes effect before
  // the third file, so 3 is never reported.
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(exists(dir / "2.inc"));
  EXPECT_FALSE(exists(dir / "3.inc"));
}

} // namespace
} // namespace kolvex
