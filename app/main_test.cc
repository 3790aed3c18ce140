// The window program as a user starts it: without a display it can use, and
// with files on its command line, on a real X server; the signals it ignores
// and those it ends at.
#include "app/start_cases.h"
#include "core/run.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

// Runs kolvex with `arguments` and only `environment`; its standard output and
// error are captured. `output`, when given, is the file its standard output
// goes to instead.
Outcome run_kolvex(std::vector<std::string> environment, std::vector<std::string> arguments = {},
                   const char *output = nullptr) {
  int out_fds[2], err_fds[2];
  EXPECT_EQ(::pipe(out_fds), 0);
  EXPECT_EQ(::pipe(err_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output ? ::open(output, O_WRONLY) : out_fds[1], 1);
    ::dup2(err_fds[1], 2);
    ::close(out_fds[0]);
    ::close(err_fds[0]);
    std::vector<char *> env;
    for (std::string &variable : environment)
      env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<char *> argv{const_cast<char *>(KOLVEX_PROGRAM)};
    for (std::string &argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execve(KOLVEX_PROGRAM, argv.data(), env.data());
    ::_exit(127);
  }
  ::close(out_fds[1]);
  ::close(err_fds[1]);
  // Little enough to fit in a pipe: one after the other.
  std::string out = read_all(out_fds[0]);
  std::string err = read_all(err_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out, err};
}

// The locale variables of a Polish user, from the locales that the build makes.
const std::string polish_locale = "LANG=pl_PL.UTF-8", polish_locales = "LOCPATH=" KOLVEX_LOCALES;

TEST(Program, WithoutADisplayPointsAtTheCommandLine) {
  struct Case {
    std::vector<std::string> environment;
    std::string err;
  } cases[] = {
      // In the language of the locale's messages, as kolvex-cli speaks.
      {{polish_locales, polish_locale, "HOME=/tmp"},
       "kolvex: brak ekranu, na którym można otworzyć okno (DISPLAY nie jest ustawione).\n"
       "Bez okna, w skryptach: kolvex-cli; zobacz kolvex-cli --help.\n"},
      {{polish_locales, polish_locale, "HOME=/tmp", "DISPLAY=:4711"},
       "kolvex: nie można otworzyć okna na ekranie \":4711\".\n"
       "Bez okna, w skryptach: kolvex-cli; zobacz kolvex-cli --help.\n"},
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

// --help and --version answer on standard output and end, without a window:
// without a display, too.
TEST(Program, HelpAndVersionPrintWithoutAWindow) {
  const struct {
    std::vector<std::string> arguments;
    std::string first_line;
  } cases[] = {
      {{"--help"}, "Usage: kolvex [FILE]..."},
      {{"--version"}, "kolvex " KOLVEX_VERSION},
      {{"a.t3d", "--version"}, "kolvex " KOLVEX_VERSION},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Outcome outcome = run_kolvex({"HOME=/tmp"}, c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), c.first_line);
    EXPECT_EQ(outcome.err, "");
  }
  Outcome help = run_kolvex({"HOME=/tmp"}, {"--help"});
  EXPECT_NE(help.out.find("  --version  print the version and exit\n"), std::string::npos);
  // The help in the language of the locale's messages; the version is a name.
  Outcome polish = run_kolvex({polish_locales, polish_locale, "HOME=/tmp"}, {"--help"});
  EXPECT_EQ(polish.status, 0);
  EXPECT_EQ(polish.out.substr(0, polish.out.find('\n')), "Użycie: kolvex [PLIK]...");
  EXPECT_NE(polish.out.find("  --version  wypisuje wersję i kończy\n"), std::string::npos);
  EXPECT_EQ(run_kolvex({polish_locales, polish_locale, "HOME=/tmp"}, {"--version"}).out,
            "kolvex " KOLVEX_VERSION "\n");
  // Output that cannot be written is a failure.
  Outcome full = run_kolvex({"HOME=/tmp"}, {"--version"}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "kolvex: Stream write error on \"standard output\". No space left on "
                      "device.\n");
}

using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

// The lines that `command` prints.
std::vector<std::string> lines_of(const std::string &command) {
  std::vector<std::string> lines;
  if (FILE *output = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, output)) {
      lines.emplace_back(buffer);
      if (lines.back().ends_with('\n'))
        lines.back().pop_back();
    }
    ::pclose(output);
  }
  return lines;
}

// The visible windows of `process`, looked for until there are `count` of them
// or ten seconds have passed.
std::vector<std::string> windows_of(pid_t process, size_t count) {
  std::vector<std::string> windows;
  for (int attempt = 0; attempt < 200 && windows.size() < count; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    windows = lines_of("xdotool search --onlyvisible --pid " + std::to_string(process) +
                       " --name . 2>/dev/null");
  }
  return windows;
}

// Starts kolvex in `folder` with `arguments` on the display of the test.
// Starts kolvex in `folder`; its standard error goes to `error` when given.
pid_t start_kolvex(const std::string &folder, const std::vector<std::string> &arguments,
                   const std::string &error = "") {
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0)
      ::_exit(126);
    if (!error.empty())
      ::dup2(::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::vector<char *> argv{const_cast<char *>(KOLVEX_PROGRAM)};
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The reports in English, whatever the caller's locale.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::execv(KOLVEX_PROGRAM, argv.data());
    ::_exit(127);
  }
  return child;
}

// Clicks at `x`, `y` in `window`.
void click(const std::string &window, int x, int y) {
  std::system(("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
               std::to_string(y) + " click 1")
                  .c_str());
}

bool appears(const std::string &path) {
  for (int attempt = 0; attempt < 200 && !exists(path); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return exists(path);
}

// `kolvex FILE...` starts with those files chosen, as a drop of them is: the
// include files that "Generuj pliki .inc" then writes show which.
TEST(Program, StartsWithTheFilesItIsGiven) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs an X server";
  for (const kolvex::testing::StartCase &c : kolvex::testing::start_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub/models.txt", kolvex::testing::start_list);
    write_file(dir / "a.t3d", "");
    write_file(dir / "sub/b.t3d", "");
    write_file(dir / "-reverse", "");
    write_file(dir / "--version", "");
    pid_t kolvex = start_kolvex(dir.path(), c.arguments);
    const std::vector<std::string> window = windows_of(kolvex, 1);
    if (window.size() == 1) {
      // "Generuj pliki .inc", across the bottom of the window.
      click(window.front(), 220, 460);
      for (const std::string &name : c.written) {
        EXPECT_TRUE(appears(dir / name)) << name;
        const std::string base = std::filesystem::path(name).stem().string();
        EXPECT_NE(read_file(dir / name).find("posers/" + base + ".inc"), std::string::npos) << name;
      }
      // "Wybierz modele", at the top: its dialog shows once the window has
      // handled every click before it, the one above too.
      click(window.front(), 220, 20);
      EXPECT_EQ(windows_of(kolvex, 2).size(), 2u) << "the dialog did not open";
      for (const std::string &name : c.not_written)
        EXPECT_FALSE(exists(dir / name)) << name;
    } else {
      ADD_FAILURE() << "kolvex showed " << window.size() << " windows, not its one";
    }
    ::kill(kolvex, SIGKILL);
    ::waitpid(kolvex, nullptr, 0);
  }
}

// Whether `process` shows a message box titled Kolvex beside its window
// (457 x 496), within ten seconds.
bool shows_a_box(pid_t process) {
  const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(process) +
                              " --name '^Kolvex$' getwindowgeometry %@ | grep Geometry: | "
                              "grep -vc ' 457x496$'";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::vector<std::string> count = lines_of(command);
    if (!count.empty() && count.front() > "0")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// An argument that names no file, or a folder without models: the window
// opens with its error box, and
// nothing is chosen; standard error has the report too. (Files that are
// there open the window alone: above.)
TEST(Program, StartsWithAReportOfAnArgumentThatNamesNoFile) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs an X server";
  TempDir dir;
  TempDir logs;
  std::filesystem::create_directory(dir / "d");
  // A folder without models is reported alike, naming its full path.
  const struct {
    std::string argument, line;
  } cases[] = {
      {"missing.t3d", "kolvex: \"missing.t3d\" names no file.\n"},
      {"d", "kolvex: \"" + dir / "d" + "\" holds no models.\n"},
      {"d/", "kolvex: \"" + dir / "d" + "\" holds no models.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argument);
    pid_t kolvex = start_kolvex(dir.path(), {c.argument}, logs / "err");
    EXPECT_TRUE(shows_a_box(kolvex));
    ::kill(kolvex, SIGTERM);
    ::waitpid(kolvex, nullptr, 0);
    EXPECT_NE(read_file(logs / "err").find(c.line), std::string::npos) << read_file(logs / "err");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
  EXPECT_FALSE(exists(dir / "d.inc"));
  EXPECT_FALSE(exists(dir / "missing.inc"));
}

// The signals that a process ignores (or catches, with the field
// "SigCgt:"), from /proc/PID/status; 0 when gone.
unsigned long long ignored_signals(pid_t process, const std::string &field = "SigIgn:") {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0)
      return std::stoull(line.substr(field.size()), nullptr, 16);
  return 0;
}

// How `process` ended, waited for at most ten seconds: "exit 143",
// "killed by 15", or "running" (it is killed then).
std::string ending_of(pid_t process) {
  int status = 0;
  for (int wait = 0; wait < 1000; ++wait) {
    if (::waitpid(process, &status, WNOHANG) == process)
      return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                               : "killed by " + std::to_string(WTERMSIG(status));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(process, SIGKILL);
  ::waitpid(process, &status, 0);
  return "running";
}

// SIGTERM and SIGHUP while no run goes on end the program at once, with
// 128 + the signal as its own status, not killed by it.
TEST(Program, EndsAtSigtermAndSighupWithTheirStatus) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    pid_t child = ::fork();
    if (child == 0) {
      char *argv[] = {const_cast<char *>(KOLVEX_PROGRAM), nullptr};
      char *env[] = {const_cast<char *>("HOME=/tmp"),
                     const_cast<char *>("QT_QPA_PLATFORM=offscreen"), nullptr};
      ::execve(KOLVEX_PROGRAM, argv, env);
      ::_exit(127);
    }
    const unsigned long long wanted = 1ull << (signal - 1);
    for (int wait = 0; wait < 1000 && (ignored_signals(child, "SigCgt:") & wanted) == 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, signal);
    EXPECT_EQ(ending_of(child), "exit " + std::to_string(128 + signal));
  }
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

// Whether `process` has the file `path` open, from /proc/PID/fd.
bool has_open(pid_t process, const std::string &path) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
  for (const auto &entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
    if (std::filesystem::read_symlink(entry.path(), error) == wanted)
      return true;
  return false;
}

// The system call that `process` waits in, as /proc shows it: its number,
// then its arguments in hex.  {"7", "0x7ffd5e2c", "0x1", "0x3e8", ...}
std::vector<std::string> waiting_call(pid_t process) {
  std::istringstream fields(read_file("/proc/" + std::to_string(process) + "/syscall"));
  return {std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
}

// Reads the pipe until its writer closes it, for at most `seconds`.
std::string drain(int reader, int seconds) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[65536];
  for (;;) {
    struct pollfd in = {reader, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0)
      return bytes;
    ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got <= 0)
      return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// SIGTERM or SIGHUP while the window writes an include file: the file is
// finished, the run stops before the next one and the program ends with
// 128 + the signal. The include file is a pipe that the test has filled, so
// that the window waits in its write until the test drains it, after the
// signal; a pipe that nobody drains gives way within a second.
TEST(ProgramOnX, FinishesTheFileItWritesAtSigtermAndSighup) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs an X server";
  std::string expected(kolvex::built_in_template);
  expected.replace(expected.find(kolvex::placeholder), kolvex::placeholder.size(), "a");
  const struct {
    int signal;
    bool drained;
  } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGTERM, false}};
  int place = 200;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.drained ? " drained" : ""));
    TempDir dir;
    write_file(dir / "a.t3d", "");
    write_file(dir / "b.t3d", "");
    ASSERT_EQ(::mkfifo((dir / "a.inc").c_str(), 0600), 0);
    const int reader = ::open((dir / "a.inc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string filler;
    {
      const int writer = ::open((dir / "a.inc").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      const std::string chunk(4096, 'x');
      while (::write(writer, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size()))
        filler += chunk;
      ::close(writer);
    }
    pid_t kolvex = start_kolvex(dir.path(), {"a.t3d", "b.t3d"});
    const std::vector<std::string> window = windows_of(kolvex, 1);
    ASSERT_EQ(window.size(), 1u) << "kolvex showed no window";
    // "Generuj pliki .inc", across the bottom of the window; at another
    // place each time, as xdotool waits for the pointer to move.
    click(window.front(), place += 10, 460);
    bool writing = false;
    for (int wait = 0; wait < 1000 && !(writing = has_open(kolvex, dir / "a.inc")); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(writing) << "the run did not open a.inc";
    ::kill(kolvex, c.signal);
    if (c.drained) {
      // Once the write has seen the signal, it waits for room in its pipe
      // alone (one descriptor, the second argument), for one second more.
      bool seen = false;
      for (int wait = 0; wait < 2000 && !seen; ++wait) {
        const std::vector<std::string> call = waiting_call(kolvex);
        const long number = call.empty() ? -1 : std::atol(call[0].c_str());
        seen = (number == SYS_poll || number == SYS_ppoll) && call.size() > 2 && call[2] == "0x1";
        if (!seen)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(seen);
      // The pipe's bytes, then the window's file whole.
      const std::string got = drain(reader, 2);
      EXPECT_EQ(got.size(), filler.size() + expected.size());
      EXPECT_EQ(got.substr(std::min(got.size(), filler.size())), expected);
    }
    EXPECT_EQ(ending_of(kolvex), "exit " + std::to_string(128 + c.signal));
    ::close(reader);
    EXPECT_FALSE(exists(dir / "b.inc"));
  }
}

} // namespace
