// The window program started without a display it can use, and with one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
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

// The signals that a process ignores, from /proc/PID/status; 0 when gone.
unsigned long long ignored_signals(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0)
      return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

TEST(Program, IgnoresTheSignalsOfAFailedWrite) {
  // A broken pipe or a file-size limit must fail the write, which the window
  // reports, instead of ending the program with the user's template.
  const unsigned long long wanted = 1ull << (SIGPIPE - 1) | 1ull << (SIGXFSZ - 1);
  pid_t child = ::fork();
  if (child == 0) {
    // Ignored signals stay ignored across exec: the program must do it.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    ::close(2);
    char *argv[] = {const_cast<char *>(KOLVEX_PROGRAM), nullptr};
    char *env[] = {const_cast<char *>("HOME=/tmp"), const_cast<char *>("QT_QPA_PLATFORM=offscreen"),
                   nullptr};
    ::execve(KOLVEX_PROGRAM, argv, env);
    ::_exit(127);
  }
  unsigned long long ignored = 0;
  for (int wait = 0; wait < 1000 && (ignored & wanted) != wanted; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ignored = ignored_signals(child);
  }
  EXPECT_EQ(ignored & wanted, wanted);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

} // namespace
