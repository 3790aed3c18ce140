// kolvex-cli at the edges: limits, two runs at once, interrupts, odd files.
// No file that existed may be lost, and no partial file may stay.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kolvex {
namespace {

using testing::exists;
using testing::finish_cli;
using testing::Outcome;
using testing::read_file;
using testing::run_cli;
using testing::start_cli;
using testing::TempDir;
using testing::write_file;

// A folder in memory where there is one: runs of many thousand files that
// race or are interrupted behave alike there, and a disk's time is spent
// elsewhere (bench/).
std::string in_memory() {
  std::error_code ignored;
  return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "";
}

// The names in `folder` that are not the runs' own standard streams.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().front() != '.')
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether `child` has `path` open, looking until `seconds` have passed: the
// sign that it is waiting on that file.
bool opened_by(pid_t child, const std::string &path, int seconds = 10) {
  const std::string fds = "/proc/" + std::to_string(child) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::error_code error;
    for (const auto &fd : std::filesystem::directory_iterator(fds, error))
      if (std::filesystem::read_symlink(fd.path(), error) == path)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Opens a pipe for writing once something reads it, waiting at most `seconds`;
// -1 when nothing did.
int open_for_writing(const std::string &pipe, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    // Without a reader, a non-blocking open fails with ENXIO instead of waiting.
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

// A list file of `count` models, m000000 up, in `dir`/l/models.txt.
std::string list_of(const TempDir &dir, int count) {
  std::filesystem::create_directories(dir / "l");
  std::string lines;
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "m%06d.t3d\n", i);
    lines += name;
  }
  write_file(dir / "l/models.txt", lines);
  return "l/models.txt";
}

std::string model_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "m%06d", i);
  return name;
}

// The include files in `dir`/l must each be whole: one of `allowed` with the
// base name put in; none may be a temporary.
void expect_whole_files(const TempDir &dir, int count, std::vector<std::string> allowed) {
  int seen = 0;
  for (const std::string &name : names_in(dir / "l")) {
    if (name == "models.txt")
      continue;
    ASSERT_EQ(name.size(), 11u) << "not an include file: " << name;
    std::string base = name.substr(0, 7), bytes = read_file(dir / ("l/" + name));
    bool whole = false;
    for (const std::string &text : allowed)
      whole = whole || bytes == text + base + "\r\n";
    ASSERT_TRUE(whole) << name << " holds " << bytes;
    ++seen;
  }
  EXPECT_LE(seen, count);
}

// Links in a pack: to a file, a model; to a folder, never followed; to
// nothing, no file. Nothing but the includes of the models is written.
TEST(CliEdges, RecursiveFollowsLinksToFilesOnly) {
  TempDir dir;
  testing::make_folder(dir / "pack/s");
  testing::make_folder(dir / "elsewhere");
  write_file(dir / "pack/s/a.t3d", "");
  write_file(dir / "elsewhere/far.t3d", "");
  std::filesystem::create_symlink(dir / "elsewhere/far.t3d", dir / "pack/link [1].t3d");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "pack/linked folder");
  std::filesystem::create_symlink(dir / "pack", dir / "pack/s/loop");
  std::filesystem::create_symlink(dir / "none.t3d", dir / "pack/dangling.t3d");
  Outcome outcome = run_cli(dir, {"-r", "pack"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The link keeps pointing at its file; its include is beside the link.
  EXPECT_EQ(testing::files_below(dir / "pack"),
            (std::vector<std::string>{"dangling.t3d", "link [1].inc", "link [1].t3d", "s/a.inc",
                                      "s/a.t3d"}));
  EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"far.t3d"});
}

// A folder deep in a pack that cannot be opened fails the whole choice with
// its open error before anything is written. As root too: the walk keeps one
// descriptor open for each folder down the path, and the limit holds.
TEST(CliEdges, RecursiveStopsAtAFolderThatCannotBeOpened) {
  TempDir dir;
  std::string deep = "pack";
  for (int i = 0; i < 30; ++i)
    deep += "/d";
  testing::make_folder(dir / deep);
  write_file(dir / "pack/a.t3d", "");
  write_file(dir / (deep + "/b.t3d"), "");
  auto limited = [] {
    struct rlimit limit = {24, 24};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  };
  for (const char *dry : {"-r", "-n"}) {
    SCOPED_TRACE(dry);
    Outcome outcome = finish_cli(dir, start_cli(dir, {"-r", dry, "pack"}, "", "", limited));
    EXPECT_EQ(outcome.status, 1);
    const std::string opening =
        "kolvex-cli: Cannot open file \"" + dir / "pack/d/d/d/d/d/d/d/d/d/d/d/d/d/d";
    EXPECT_EQ(outcome.err.substr(0, opening.size()), opening) << outcome.err;
    EXPECT_NE(outcome.err.find("\". Too many open files.\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(exists(dir / "pack/a.inc"));
  }
}

TEST(CliEdges, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  // The limit's signal is left as the test found it: the program itself
  // must turn it into a failed write.
  auto limited = [] {
    struct rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  TempDir dir;
  write_file(dir / "big.tpl", std::string(3'000'000, 'x'));
  std::filesystem::create_directory(dir / "f");
  write_file(dir / "f/list.txt", "a.t3d\n");
  for (std::string old : {"", "old\r\n"}) {
    SCOPED_TRACE(old.empty() ? "new" : "replacing");
    if (!old.empty())
      write_file(dir / "f/a.inc", old);
    Outcome outcome =
        finish_cli(dir, start_cli(dir, {"-t", "big.tpl", "f/list.txt"}, "", "", limited));
    EXPECT_EQ(outcome.status, 1);
    // The command line names the file and the system's reason.
    EXPECT_EQ(outcome.err,
              "kolvex-cli: Stream write error on \"" + dir / "f/a.inc" + "\". File too large.\n");
    if (old.empty())
      EXPECT_EQ(names_in(dir / "f"), std::vector<std::string>{"list.txt"});
    else {
      EXPECT_EQ(names_in(dir / "f"), (std::vector<std::string>{"a.inc", "list.txt"}));
      EXPECT_EQ(read_file(dir / "f/a.inc"), old);
    }
  }
}

// Built without AddressSanitizer only, which ends the process where memory
// runs out instead of throwing; the release build runs it.
#ifndef __SANITIZE_ADDRESS__
// Memory that runs out is said in the user's language, as the window says
// it. The run needs more than the process may map: a template of a thousand
// placeholders for a base name of a megabyte.
TEST(CliEdges, OutOfMemoryIsSaidInTheUsersLanguage) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += "[NAZWA_PLIKU]\n";
  write_file(dir / "many.tpl", many);
  std::filesystem::create_directory(dir / "f");
  write_file(dir / "f/list.txt", std::string(1 << 20, 'm') + "\n");
  for (const char *locale : {"pl_PL.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    auto limited = [locale] {
      ::setenv("LC_ALL", locale, 1);
      struct rlimit limit = {rlim_t{256} << 20, rlim_t{256} << 20};
      ::setrlimit(RLIMIT_AS, &limit);
    };
    Outcome outcome =
        finish_cli(dir, start_cli(dir, {"-t", "many.tpl", "f/list.txt"}, "", "", limited));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("kolvex-cli: ") +
                               (locale[0] == 'p' ? "Brak pamięci" : "Out of memory") + ".\n");
    EXPECT_EQ(names_in(dir / "f"), std::vector<std::string>{"list.txt"});
  }
}
#endif

TEST(CliEdges, TwoRunsIntoOneFolderAtOnceBothSucceed) {
  TempDir dir(in_memory());
  constexpr int count = 20'000;
  std::string list = list_of(dir, count);
  write_file(dir / "a.tpl", "first [NAZWA_PLIKU]");
  write_file(dir / "b.tpl", "second [NAZWA_PLIKU]");
  for (int round = 0; round < 2; ++round) { // into new files, then over old ones
    SCOPED_TRACE(round == 0 ? "new files" : "old files");
    pid_t first = start_cli(dir, {"-t", "a.tpl", list}, "", "a");
    pid_t second = start_cli(dir, {"-t", "b.tpl", list}, "", "b");
    Outcome a = finish_cli(dir, first, "a"), b = finish_cli(dir, second, "b");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(names_in(dir / "l").size(), count + 1u);
    expect_whole_files(dir, count, {"first ", "second "});
  }
}

TEST(CliEdges, AnInterruptFinishesTheFileAndStops) {
  struct Case {
    int signal, status;
    bool replacing;
  } cases[] = {
      {SIGINT, 130, false},
      {SIGTERM, 143, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir(in_memory());
    constexpr int count = 100'000;
    std::string list = list_of(dir, count);
    write_file(dir / "new.tpl", "new [NAZWA_PLIKU]");
    if (c.replacing)
      for (int i = 0; i < count; ++i)
        write_file(dir / ("l/" + model_name(i) + ".inc"), "old " + model_name(i) + "\r\n");
    pid_t child = start_cli(dir, {"-t", "new.tpl", list});
    // Once the run is well under way.
    std::string watched = dir / ("l/" + model_name(200) + ".inc");
    for (int wait = 0; wait < 2000; ++wait) {
      if (exists(watched) && read_file(watched).substr(0, 4) == "new ")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, c.signal);
    Outcome outcome = finish_cli(dir, child);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, "kolvex-cli: Interrupted.\n");
    expect_whole_files(dir, count, {"new ", "old "});
    // It stopped: the last model was not reached.
    std::string last = dir / ("l/" + model_name(count - 1) + ".inc");
    EXPECT_TRUE(c.replacing ? read_file(last).substr(0, 4) == "old " : !exists(last));
  }
}

TEST(CliEdges, AnInterruptBeforeWritingEndsAtOnce) {
  // Waiting for the pipe of a list file or of --files-from, nothing has been
  // written yet. Said in the language of the locale's messages.
  const std::vector<std::string> sources[] = {{"list.txt"}, {"--files-from", "names"}};
  for (bool polish : {false, true})
    for (const std::vector<std::string> &args : sources) {
      SCOPED_TRACE((polish ? "pl_PL " : "C ") + args.back());
      TempDir dir;
      ASSERT_EQ(::mkfifo((dir / args.back()).c_str(), 0600), 0);
      pid_t child = start_cli(dir, args, "", "", [polish] {
        if (polish)
          ::setenv("LC_MESSAGES", "pl_PL.UTF-8", 1);
      });
      EXPECT_TRUE(opened_by(child, dir / args.back()));
      ::kill(child, SIGINT);
      Outcome outcome = finish_cli(dir, child, "", 4);
      EXPECT_EQ(outcome.status, 130);
      EXPECT_EQ(outcome.err, polish ? "kolvex-cli: Przerwano.\n" : "kolvex-cli: Interrupted.\n");
    }
}

TEST(CliEdges, OddFilesFailClearlyAndNeverBlock) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "a.inc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.txt");
  write_file(dir / "one.txt", "b\n");
  write_file(dir / "a.t3d", "");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // A pipe as the include file, with nothing reading it.
      {{"a.t3d"}, "Cannot create file \"" + dir / "a.inc" + "\". No such device or address."},
      // A pipe as the list file, with nothing writing to it.
      {{"pipe.txt"}, "Cannot open file \"" + dir / "pipe.txt" + "\". Nothing writes to the pipe."},
      // Endless inputs.
      {{"zero.txt"}, "Cannot open file \"" + dir / "zero.txt" + "\". File too large."},
      {{"-t", "/dev/zero", "one.txt"}, "Cannot open file \"/dev/zero\". File too large."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = finish_cli(dir, start_cli(dir, c.args), "", 30);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "kolvex-cli: " + c.err + "\n");
  }
  EXPECT_FALSE(exists(dir / "b.inc"));
}

TEST(CliEdges, APipeWhoseReaderLeavesIsAWriteErrorAndTheRunStops) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "a.inc").c_str(), 0600), 0);
  // More than the pipe holds, so that the run is still writing when the
  // reader leaves.
  write_file(dir / "big.tpl", std::string(1 << 20, 'x'));
  write_file(dir / "a.t3d", "");
  write_file(dir / "b.t3d", "");
  int reader = ::open((dir / "a.inc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  pid_t child = start_cli(dir, {"-t", "big.tpl", "a.t3d", "b.t3d"});
  struct pollfd written = {reader, POLLIN, 0};
  EXPECT_EQ(::poll(&written, 1, 10'000), 1);
  ::close(reader);
  Outcome outcome = finish_cli(dir, child);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "kolvex-cli: Stream write error on \"" + dir / "a.inc" + "\". Broken pipe.\n");
  EXPECT_FALSE(exists(dir / "b.inc"));
}

// Whether every thread of `pid` sleeps: a run waiting on a full pipe, its
// writers with nothing left to make.
bool all_asleep(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
    std::string stat = read_file(task.path() / "stat");
    size_t state = stat.rfind(')');
    if (state == std::string::npos || stat.substr(state + 2, 1) != "S")
      return false;
  }
  return !error;
}

// Runs kolvex-cli on the list file `list` under a limit of `open_files`, the
// include file of entry `held_at` a pipe: the run stops there, with more
// than the pipe holds to write, while the files after it are made ahead,
// until every thread sleeps; then the pipe is drained until the run closes it.
Outcome run_held_at_a_pipe(const TempDir &dir, const std::string &list, int held_at,
                           rlim_t open_files) {
  const std::string pipe = dir / ("l/" + model_name(held_at) + ".inc");
  EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  write_file(dir / "big.tpl", std::string(1 << 18, 'x') + "[NAZWA_PLIKU]\r\n");
  auto limited = [open_files] {
    struct rlimit limit = {open_files, open_files};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  };
  pid_t child = start_cli(dir, {"-k", "-v", "-t", "big.tpl", list}, "", "", limited);
  struct pollfd written = {reader, POLLIN, 0};
  EXPECT_EQ(::poll(&written, 1, 10'000), 1);
  for (int wait = 0; wait < 1000 && !all_asleep(child); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  char bytes[1 << 16];
  for (int round = 0; round < 1000; ++round) {
    written.revents = 0;
    if (::poll(&written, 1, 10'000) != 1 || ::read(reader, bytes, sizeof bytes) == 0)
      break;
  }
  ::close(reader);
  return finish_cli(dir, child);
}

TEST(CliEdges, ALowLimitOfOpenFilesWritesWhatOneWriterWrites) {
  TempDir dir(in_memory());
  constexpr int count = 1200;
  std::string list = list_of(dir, count);
  Outcome outcome = run_held_at_a_pipe(dir, list, 100, 64);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err.substr(0, 500), "Done. Include files written: 1200, unchanged: 0.\n");
  EXPECT_TRUE(exists(dir / ("l/" + model_name(count - 1) + ".inc")));
}

// Replaced files, placed ahead, let the writers go far ahead; the new files
// after them hold files open again: no more than the limit leaves room for.
TEST(CliEdges, NewFilesAfterReplacedOnesStayWithinALowLimitOfOpenFiles) {
  TempDir dir(in_memory());
  std::string list = list_of(dir, 1200);
  for (int i = 0; i < 300; ++i)
    write_file(dir / ("l/" + model_name(i) + ".inc"), "old");
  Outcome outcome = run_held_at_a_pipe(dir, list, 400, 256);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err.substr(0, 500), "Done. Include files written: 1200, unchanged: 0.\n");
  EXPECT_EQ(read_file(dir / ("l/" + model_name(0) + ".inc")).size(), (1u << 18) + 9);
}

TEST(CliEdges, OutputThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  write_file(dir / "m.txt", "a.t3d\nb\n");
  const std::function<void()> to_full = [] { ::dup2(::open("/dev/full", O_WRONLY), 1); };
  const std::function<void()> closed = [] { ::close(1); };
  const std::string full = "No space left on device.", bad = "Bad file descriptor.";
  struct Case {
    std::vector<std::string> args;
    const std::function<void()> &output;
    const std::string &reason;
  } cases[] = {
      {{"-n", "m.txt"}, to_full, full}, {{"-n", "m.txt"}, closed, bad}, {{"--help"}, to_full, full},
      {{"--version"}, to_full, full},   {{"--version"}, closed, bad},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front() + (&c.reason == &full ? " into /dev/full" : " closed"));
    Outcome outcome = finish_cli(dir, start_cli(dir, c.args, "", "", c.output));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "kolvex-cli: Stream write error on \"standard output\". " + c.reason + "\n");
  }
}

TEST(CliEdges, ADryRunIntoAPipeWhoseReaderLeftEndsQuietly) {
  TempDir dir;
  std::string list = list_of(dir, 10'000);
  for (std::vector<std::string> args : {std::vector<std::string>{"-n", list}, {"--help"}}) {
    SCOPED_TRACE(args.front());
    Outcome outcome = finish_cli(dir, start_cli(dir, args, "", "", [] {
                                   int ends[2];
                                   if (::pipe(ends) == 0) {
                                     ::close(ends[0]);
                                     ::dup2(ends[1], 1);
                                   }
                                 }));
    EXPECT_EQ(outcome.status, 128 + SIGPIPE);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(CliEdges, EndlessStandardInputFailsClearly) {
  TempDir dir;
  write_file(dir / "a.t3d", "");
  Outcome outcome = finish_cli(dir, start_cli(dir, {"-t", "-", "a.t3d"}, "", "",
                                              [] { ::dup2(::open("/dev/zero", O_RDONLY), 0); }));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "kolvex-cli: Cannot open file \"standard input\". File too large.\n");
  EXPECT_FALSE(exists(dir / "a.inc"));
}

TEST(CliEdges, APipeIsReadWhileSomethingWritesToIt) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  pid_t child = start_cli(dir, {"pipe.txt"});
  if (int fd = open_for_writing(dir / "pipe.txt"); fd >= 0) {
    for (std::string_view line : {"a.t3d\n", "b\n"}) {
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  } else {
    ADD_FAILURE() << "kolvex-cli did not open the pipe for reading";
  }
  Outcome outcome = finish_cli(dir, child);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(exists(dir / "a.inc"));
  EXPECT_TRUE(exists(dir / "b.inc"));
}

} // namespace
} // namespace kolvex
