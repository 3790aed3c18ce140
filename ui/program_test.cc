/*
 * Checks the command line rules with tables of arguments and expected results. Each loop traces a
 * case by its first argument, since a failed EXPECT_EQ lets the loop go on to the next. The slash
 * spellings expect help on Windows and the window elsewhere.
 */
#include "ui/program.h"

#include <gtest/gtest.h>

namespace kolvex::ui {
namespace {

// The first match wins, so "--version" before "--help" gives the version; whole arguments are
// compared, so "--helpful.t3d" is a file.
TEST(Program, HelpAndVersionAreAskedAnywhere) {
  const struct {
    std::vector<std::string> arguments;
    Asked asked;
  } cases[] = {
      {{}, Asked::window},
      {{"a.t3d", "b.t3d"}, Asked::window},
      {{"--help"}, Asked::help},
      {{"--version"}, Asked::version},
      {{"a.t3d", "--version", "--help"}, Asked::version},
      {{"-h"}, Asked::window},
      {{"--helpful.t3d"}, Asked::window},
      // After "--" they are files.
      {{"--", "--help"}, Asked::window},
      {{"a.t3d", "--", "--version"}, Asked::window},
      {{"--version", "--", "--help"}, Asked::version},
#ifdef _WIN32
      {{"/?"}, Asked::help},
      {{"a.t3d", "-?"}, Asked::help},
      {{"/h"}, Asked::help},
      {{"/H"}, Asked::help},
      {{"/help"}, Asked::help},
      {{"/HeLp"}, Asked::help},
      {{"/h.t3d"}, Asked::window},
      {{"/helpme"}, Asked::window},
      {{"-H"}, Asked::window},
#else
      {{"/?"}, Asked::window},
      {{"-?"}, Asked::window},
      {{"/help"}, Asked::window},
#endif
  };
  for (const auto &c : cases) {
    // front() on an empty vector is undefined, so the case without arguments gets its own label.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(asked_by(c.arguments), c.asked);
  }
}

TEST(Program, TheFirstDoubleDashEndsTheOptionsAndNamesNoFile) {
  const struct {
    std::vector<std::string> arguments, files;
  } cases[] = {
      {{}, {}},
      {{"a.t3d", "b.t3d"}, {"a.t3d", "b.t3d"}},
      {{"--", "-dash.t3d"}, {"-dash.t3d"}},
      {{"a.t3d", "--", "--", "--help"}, {"a.t3d", "--", "--help"}},
      {{"--"}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(files_named(c.arguments), c.files);
  }
  // The first "--" is at index 1; without one the result is the size, 2.
  EXPECT_EQ(options_end({"a", "--", "b"}), 1u);
  EXPECT_EQ(options_end({"a", "b"}), 2u);
}

} // namespace
} // namespace kolvex::ui
