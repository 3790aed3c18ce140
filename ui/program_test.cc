#include "ui/program.h"

#include <gtest/gtest.h>

namespace kolvex::ui {
namespace {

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
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(asked_by(c.arguments), c.asked);
  }
}

} // namespace
} // namespace kolvex::ui
