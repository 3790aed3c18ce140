// The window program started without a display it can use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
  int status;
  std::string err;
};

// Runs kolvex with only `environment`; its standard error is captured.
Outcome run_kolvex(std::vector<std::string> environment) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    std::vector<char *> env;
    for (std::string &variable : environment)
      env.push_back(variable.data());
    env.push_back(nullptr);
    char *argv[] = {const_cast<char *>(KOLVEX_PROGRAM), nullptr};
    ::execve(KOLVEX_PROGRAM, argv, env.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

TEST(Program, WithoutADisplayPointsAtTheCommandLine) {
  struct Case {
    std::vector<std::string> environment;
    std::string err;
  } cases[] = {
      {{"HOME=/tmp"},
       "kolvex: no display to open the window on (DISPLAY is not set).\n"
       "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n"},
      // A display that no X server serves.
      {{"HOME=/tmp", "DISPLAY=:4711"},
       "kolvex: cannot open the window on the display \":4711\".\n"
       "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.environment.back());
    Outcome outcome = run_kolvex(c.environment);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
  }
}

} // namespace
