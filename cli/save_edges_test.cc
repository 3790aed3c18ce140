// kolvex-cli saving where other runs, links and the kernel's view of paths
// meet: each case a way a file could be lost or written in the wrong place.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

namespace fs = std::filesystem;

// The built-in template for the model `base`, as kolvex-cli writes it.
std::string built_in_for(const TempDir &dir, const std::string &base) {
  TempDir scratch(dir.path());
  write_file(scratch / (base + ".t3d"), "");
  Outcome made = run_cli(scratch, {base + ".t3d"});
  EXPECT_EQ(made.status, 0) << made.err;
  return read_file(scratch / (base + ".inc"));
}

// Whether `command` runs here: a tool installed, and allowed to this user.
bool runs(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts kolvex-cli in `dir` with `args`, under the program `wrapper` (and its
// arguments) instead of directly.
pid_t start_wrapped(const TempDir &dir, std::vector<std::string> wrapper,
                    std::vector<std::string> args, std::string_view tag) {
  return start_cli(dir, {}, "", tag, [wrapper, args]() mutable {
    // New files as most users get them: a temporary readable by others shows.
    ::umask(022);
    std::vector<char *> argv;
    for (std::string &word : wrapper)
      argv.push_back(word.data());
    argv.push_back(const_cast<char *>(KOLVEX_CLI));
    for (std::string &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  });
}

// Starts kolvex-cli as start_wrapped() does, under `tracer` (strace, or a
// shell that runs it under strace). The sanitizer's leak checker cannot run
// under a tracer, and fails the run at its end: it is left out.
pid_t start_traced(const TempDir &dir, std::vector<std::string> tracer,
                   std::vector<std::string> args, std::string_view tag) {
#ifdef __SANITIZE_ADDRESS__
  tracer.insert(tracer.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
  return start_wrapped(dir, std::move(tracer), std::move(args), tag);
}

// Starts kolvex-cli in `dir` with `args` under strace, which stops it with
// SIGSTOP as it returns from its first `call` (with `paths`, strace's
// "-P PATH", the first that names PATH), after doing `also` to that call
// ("error=ENOSPC", say). The test changes the files there, then sends SIGCONT
// to the pid that stopped_run() gives.
pid_t start_stopping(const TempDir &dir, const std::string &call, std::vector<std::string> args,
                     std::string_view tag, std::vector<std::string> paths = {},
                     const std::string &also = "") {
  std::vector<std::string> wrapper{"strace", "-qq", "-f", "-o", dir / "stops.strace"};
  for (const std::string &path : paths) {
    wrapper.push_back("-P");
    wrapper.push_back(path);
  }
  for (const std::string &option :
       {"trace=" + call,
        "inject=" + call + ":" + also + (also.empty() ? "" : ":") + "signal=SIGSTOP:when=1"}) {
    wrapper.push_back("-e");
    wrapper.push_back(option);
  }
  return start_traced(dir, wrapper, std::move(args), tag);
}

// The run that start_stopping() stopped, once strace says so
// ("PID  --- stopped by SIGSTOP ---"); 0 when it has not within 30 seconds.
pid_t stopped_run(const TempDir &dir) {
  const std::string trace = dir / "stops.strace";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string said = exists(trace) ? read_file(trace) : "";
    const size_t at = said.find("--- stopped by SIGSTOP ---");
    if (at != std::string::npos)
      return static_cast<pid_t>(std::atoi(said.c_str() + said.rfind('\n', at) + 1));
  }
  return 0;
}

TEST(CliSaving, PathsGoToTheKernelAsGiven) {
  // A name alone lands in the current folder; "link/.." is the folder above
  // the link's target, as for `cat`, not the folder the link is in.
  TempDir dir;
  fs::create_directories(dir / "sub/deep");
  fs::create_directory_symlink("sub/deep", dir / "link");
  write_file(dir / "m.txt", "wrong.t3d\n");
  write_file(dir / "sub/m.txt", "right.t3d\n");
  // The models are there, and "link/../b.t3d" is found where the kernel looks.
  write_file(dir / "a.t3d", "");
  write_file(dir / "sub/b.t3d", "");
  struct Case {
    std::vector<std::string> args;
    std::string written, shown;
  } cases[] = {
      {{"a.t3d"}, "a.inc", "a.inc"},
      {{"link/../m.txt"}, "sub/right.inc", "link/../right.inc"},
      {{"link/../b.t3d"}, "sub/b.inc", "link/../b.inc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> dry = c.args;
    dry.insert(dry.begin(), "-n");
    Outcome shown = run_cli(dir, dry);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, dir / c.shown + "\n");
    Outcome outcome = run_cli(dir, c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(exists(dir / c.written));
  }
  EXPECT_FALSE(exists(dir / "wrong.inc"));
  EXPECT_FALSE(exists(dir / "right.inc"));
}

// The sanitizer's own first write would take the injected failure, so this
// test is built without it only.
#ifndef __SANITIZE_ADDRESS__
TEST(CliSaving, ANewFileThatFailsKeepsTheFileAnotherRunPutThere) {
  // Run A creates a.inc; its first write fails, and strace stops A right
  // there, before it cleans up. Run B then writes a.inc whole, and only then
  // does A go on: its clean-up must leave B's file.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  write_file(dir / "a.t3d", "");
  pid_t a = start_stopping(dir, "write", {"a.t3d"}, "a", {}, "error=ENOSPC");
  pid_t stopped = stopped_run(dir);
  if (stopped <= 0) {
    ::kill(a, SIGKILL);
    finish_cli(dir, a, "a");
    FAIL() << "run A never stopped at its failed write";
  }
  EXPECT_TRUE(exists(dir / "a.inc")) << "run A had not made its file";
  Outcome b = run_cli(dir, {"a.t3d"});
  ::kill(stopped, SIGCONT);
  Outcome first = finish_cli(dir, a, "a");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err, "kolvex-cli: Stream write error on \"" + dir / "a.inc" +
                           "\". No space left on device.\n");
  ASSERT_TRUE(exists(dir / "a.inc"));
  EXPECT_EQ(read_file(dir / "a.inc"), built_in_for(dir, "a"));
}
#endif

// Starts kolvex-cli in `dir` with `args` under strace, which stops it with
// SIGSTOP as it returns from its first look at its temporary for a.inc
// through the descriptor: right after making it. With -D the traced program
// keeps the shell's pid, which names its temporary.
pid_t start_stopping_at_temporary(const TempDir &dir, std::vector<std::string> args,
                                  std::string_view tag) {
  std::vector<std::string> wrapper{
      "sh", "-c",
      "exec strace -D -f -qq -o \"$0\" -P \"$PWD/a.inc.kolvex-$$\" -e trace=fstat,newfstatat "
      "-e inject=fstat,newfstatat:signal=SIGSTOP:when=1 \"$@\"",
      dir / "stops.strace"};
  return start_traced(dir, wrapper, std::move(args), tag);
}

// Whether a run could hold the folder `dir` alone, as one that removes
// leftovers must: not while a run that writes there holds it.
bool could_hold(const std::string &dir, int how) {
  int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(folder, 0);
  bool held = ::flock(folder, how | LOCK_NB) == 0;
  ::close(folder);
  return held;
}
bool could_hold_alone(const std::string &dir) { return could_hold(dir, LOCK_EX); }

// The folder `dir` held alone, as a run that removes leftovers holds it for a
// moment, when `alone`; let go when this goes, or at let_go().
class FolderHold {
public:
  FolderHold(const std::string &dir, bool alone)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    if (alone) {
      EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
  }
  FolderHold(const FolderHold &) = delete;
  FolderHold &operator=(const FolderHold &) = delete;
  ~FolderHold() { let_go(); }
  void let_go() {
    if (fd_ >= 0)
      ::close(std::exchange(fd_, -1));
  }

private:
  int fd_;
};

TEST(CliSaving, ASuccessorIsItsRunsAloneUntilItIsWhole) {
  // Replacing a.inc, the run is stopped once it has made its temporary,
  // before it writes: what is there then, and what another run may do then,
  // must not reach the old file's readers or a.inc.
  if (!runs("strace -D -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char *name;
    std::function<void(const TempDir &dir, const std::string &temporary)> meanwhile;
  } cases[] = {
      // Made for this user alone, whatever the umask, until the old file's
      // mode is carried over: a private file's next bytes are private too.
      {"no one else may open it",
       [](const TempDir &, const std::string &temporary) {
         struct stat st {};
         EXPECT_EQ(::stat(temporary.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 07777);
       }},
      // Another run replaces a.inc meanwhile, and leaves the temporary of the
      // run that holds the folder, though its number names no process there
      // is none in another PID namespace.
      {"another run meanwhile",
       [](const TempDir &dir, const std::string &temporary) {
         EXPECT_FALSE(could_hold_alone(dir.path()));
         Outcome other = run_cli(dir, {"a.t3d"});
         EXPECT_EQ(other.status, 0) << other.err;
         EXPECT_TRUE(exists(temporary)) << "taken for a leftover";
       }},
      // Removed by one that does not know of the folder's hold (a person, or
      // a run that may not read the folder): the run makes another.
      {"removed",
       [](const TempDir &, const std::string &temporary) { std::filesystem::remove(temporary); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "a.t3d", "");
    write_file(dir / "a.inc", "old");
    ASSERT_EQ(::chmod((dir / "a.inc").c_str(), 0600), 0);
    pid_t run = start_stopping_at_temporary(dir, {"a.t3d"}, "run");
    pid_t stopped = stopped_run(dir);
    if (stopped <= 0) {
      ::kill(run, SIGKILL);
      finish_cli(dir, run, "run");
      ADD_FAILURE() << "the run never made its temporary";
      continue;
    }
    const std::string temporary = dir / ("a.inc.kolvex-" + std::to_string(stopped));
    EXPECT_TRUE(exists(temporary)) << "the run had not made its temporary";
    c.meanwhile(dir, temporary);
    ::kill(stopped, SIGCONT);
    Outcome outcome = finish_cli(dir, run, "run");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "a.inc"), built_in_for(dir, "a"));
    struct stat st {};
    EXPECT_EQ(::stat((dir / "a.inc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::filesystem::remove(dir / "stops.strace");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.inc", "a.t3d"}));
  }
}

TEST(CliSaving, ASuccessorStaysLockedUntilItIsRenamed) {
  // The run is stopped at its rename, which then fails: the temporary, whole
  // and closed by then, must still be held, or another run could take it
  // for a leftover between the close and the rename; the failure then leaves
  // the old file and removes the temporary. The run holds the folder; where
  // another holds it alone (a run removing leftovers, for a moment), the
  // temporary is locked by itself instead.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  for (bool folder_held_alone : {false, true}) {
    SCOPED_TRACE(folder_held_alone ? "the folder held alone by another" : "the folder free");
    TempDir dir;
    write_file(dir / "a.t3d", "");
    write_file(dir / "a.inc", "old");
    // A leftover that the run removes, holding the folder alone for a moment.
    write_file(dir / "a.inc.kolvex-7", "left by a run that is gone");
    const std::string expected = built_in_for(dir, "a");
    FolderHold hold(dir.path(), folder_held_alone);
    pid_t run = start_stopping(dir, "renameat", {"a.t3d"}, "run", {}, "error=EXDEV");
    pid_t stopped = stopped_run(dir);
    if (stopped <= 0) {
      ::kill(run, SIGKILL);
      finish_cli(dir, run, "run");
      FAIL() << "the run never renamed";
    }
    const std::string temporary = dir / ("a.inc.kolvex-" + std::to_string(stopped));
    int reader = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(reader, 0) << "no temporary at the rename";
    if (reader >= 0) {
      EXPECT_EQ(read_file(temporary), expected);
      if (folder_held_alone) {
        EXPECT_NE(::flock(reader, LOCK_SH | LOCK_NB), 0) << "the temporary was not locked";
        EXPECT_TRUE(exists(dir / "a.inc.kolvex-7")) << "a leftover removed while not alone";
      } else {
        EXPECT_FALSE(could_hold_alone(dir.path())) << "the run does not hold the folder";
        // Shared again: other runs may write there meanwhile.
        EXPECT_TRUE(could_hold(dir.path(), LOCK_SH)) << "the run holds the folder alone";
        EXPECT_FALSE(exists(dir / "a.inc.kolvex-7")) << "the leftover stayed";
      }
      ::close(reader);
    }
    ::kill(stopped, SIGCONT);
    Outcome outcome = finish_cli(dir, run, "run");
    hold.let_go();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "kolvex-cli: Cannot create file \"" + dir / "a.inc" +
                               "\". Invalid cross-device link.\n");
    EXPECT_EQ(read_file(dir / "a.inc"), "old");
    EXPECT_FALSE(exists(temporary));
    std::filesystem::remove(dir / "a.inc.kolvex-7");
    EXPECT_TRUE(could_hold_alone(dir.path())) << "the run ended holding the folder";
  }
}

TEST(CliSaving, EachTemporaryIsHeldAsItsOwnFolderLets) {
  // One run replaces f/a.inc, in a folder it holds, then g/b.inc, in one that
  // another holds alone: the second temporary, though it may get the first
  // one's descriptor number, is locked by itself until its rename (which is
  // made to fail, so that it is still there). g/n.inc, new, has the run open
  // g before the first temporary is made.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  for (const char *folder : {"f", "g"})
    fs::create_directory(dir / folder);
  for (const char *model : {"g/n.t3d", "f/a.t3d", "g/b.t3d"})
    write_file(dir / model, "");
  write_file(dir / "f/a.inc", "old");
  write_file(dir / "g/b.inc", "old");
  FolderHold hold(dir / "g", true);
  pid_t run = start_stopping(dir, "renameat", {"g/n.t3d", "f/a.t3d", "g/b.t3d"}, "run", {dir / "g"},
                             "error=EXDEV");
  pid_t stopped = stopped_run(dir);
  if (stopped <= 0) {
    ::kill(run, SIGKILL);
    finish_cli(dir, run, "run");
    FAIL() << "the run never renamed in g";
  }
  int reader =
      ::open((dir / ("g/b.inc.kolvex-" + std::to_string(stopped))).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(reader, 0) << "no temporary at the rename";
  if (reader >= 0) {
    EXPECT_NE(::flock(reader, LOCK_SH | LOCK_NB), 0) << "the temporary was not locked";
    ::close(reader);
  }
  ::kill(stopped, SIGCONT);
  Outcome outcome = finish_cli(dir, run, "run");
  hold.let_go();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(dir / "f/a.inc"), built_in_for(dir, "a"));
  EXPECT_EQ(read_file(dir / "g/b.inc"), "old");
}

TEST(CliSaving, ATemporaryThatCannotBeToldWhichFileItIsDoesNotStayBehind) {
  // The first look at the temporary through its descriptor fails (injected).
  // Where the run holds the folder, that look asks what the system made of
  // the permission bits: unknown, they are all given again. Where another
  // holds the folder alone, it is the lock's, which cannot tell which file
  // it locked: the run takes another temporary, and the first goes.
  if (!runs("strace -D -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  for (bool folder_held_alone : {false, true}) {
    SCOPED_TRACE(folder_held_alone ? "the folder held alone by another" : "the folder free");
    TempDir dir;
    write_file(dir / "a.t3d", "");
    write_file(dir / "a.inc", "old");
    ASSERT_EQ(::chmod((dir / "a.inc").c_str(), 0664), 0); // more than the umask lets through
    const std::string expected = built_in_for(dir, "a");
    FolderHold hold(dir.path(), folder_held_alone);
    // With -D the traced program keeps the shell's pid, which names its temporary.
    std::vector<std::string> wrapper{
        "sh", "-c",
        "exec strace -D -qq -o /dev/null -P \"$PWD/a.inc.kolvex-$$\" -e trace=fstat,newfstatat "
        "-e inject=fstat,newfstatat:error=EIO:when=1 \"$@\"",
        "sh"};
    Outcome outcome = finish_cli(dir, start_traced(dir, wrapper, {"a.t3d"}, "run"), "run");
    hold.let_go();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "a.inc"), expected);
    struct stat st {};
    EXPECT_EQ(::stat((dir / "a.inc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.inc", "a.t3d"}));
  }
}

TEST(CliSaving, ADeviceThatCannotBeToldFromAFileFailsClearly) {
  // a.inc links to /dev/null; the second look at it, through the descriptor
  // opened to write it, fails (injected): the run fails with the system's
  // text and writes nothing, rather than judge what it found by chance.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  write_file(dir / "a.t3d", "");
  std::filesystem::create_symlink("/dev/null", dir / "a.inc");
  std::vector<std::string> wrapper{"strace",
                                   "-f",
                                   "-qq",
                                   "-o",
                                   "/dev/null",
                                   "-P",
                                   "/dev/null",
                                   "-e",
                                   "trace=fstat,newfstatat",
                                   "-e",
                                   "inject=fstat,newfstatat:error=EIO:when=2"};
  Outcome outcome = finish_cli(dir, start_traced(dir, wrapper, {"a.t3d"}, "run"), "run");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "kolvex-cli: Cannot create file \"" + dir / "a.inc" + "\". Input/output error.\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.inc"));
}

TEST(CliSaving, WhereClosingMayReportAFailedWriteTheCloseComesFirst) {
  // On a file system that may report a failed write only when a file is
  // closed (network ones; ramfs stands in, as it is not among those whose
  // closing cannot fail), a new file whose close fails is removed, and a
  // successor is closed before its rename yet stays locked until then.
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a file system needs root; CI runs as root";
  if (!runs("strace -o /dev/null true") || !runs("unshare --mount --propagation unchanged true"))
    GTEST_SKIP() << "strace or mount namespaces are missing here";
  struct Case {
    const char *name;
    std::string before, run, expected_err, left;
  } cases[] = {
      {"a new file whose close fails", "",
       "strace -qq -o /dev/null -P \"$PWD/m/a.inc\" -e trace=close "
       "-e inject=close:error=EIO:when=1 \"$@\"",
       "kolvex-cli: Stream write error on \"@/m/a.inc\". Input/output error.\n", "a.t3d\n"},
      // Stopped at its rename, which then fails: the temporary, closed by
      // then, must still be locked (by itself: a folder's lock may not
      // reach other machines here), or another run could take it for a
      // leftover; the old file stays and the temporary goes.
      {"a successor at its rename", "echo old > m/a.inc\n",
       "strace -qq -f -o trace.txt -e trace=renameat "
       "-e inject=renameat:error=EXDEV:signal=SIGSTOP:when=1 \"$@\" &\n"
       "for i in $(seq 1000); do\n"
       "  grep -qs 'stopped by SIGSTOP' trace.txt && break; sleep 0.01\n"
       "done\n"
       "if flock -n -s m/a.inc.kolvex-* true; then echo unlocked; else echo locked; fi\n"
       "kill -CONT $(grep 'stopped by SIGSTOP' trace.txt | cut -d' ' -f1)\n"
       "wait $!",
       "kolvex-cli: Cannot create file \"@/m/a.inc\". Invalid cross-device link.\n",
       "a.inc\na.t3d\nold\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "m");
    // In a mount namespace of its own, made private where "/" is a mount point
    // (in a chroot it may be none, and stays as the chroot's maker set it);
    // what is left in the folder is listed, and the ramfs unmounted, at the end.
    const std::string script = "mount --make-rprivate / 2>/dev/null\n"
                               "mount -t ramfs kolvex m || exit 90\n"
                               ": > m/a.t3d\n" +
                               c.before + c.run +
                               "\n"
                               "status=$?\n"
                               "{ ls -A m; cat m/a.inc 2>/dev/null; } > left.txt\n"
                               "umount m\n"
                               "exit $status\n";
    std::vector<std::string> wrapper{"unshare", "--mount", "--propagation", "unchanged",
                                     "sh",      "-c",      script,          "sh"};
    Outcome outcome = finish_cli(dir, start_traced(dir, wrapper, {"m/a.t3d"}, "run"), "run");
    EXPECT_EQ(outcome.status, 1) << "90: no ramfs";
    std::string expected_err = c.expected_err;
    if (size_t at = expected_err.find('@'); at != std::string::npos)
      expected_err.replace(at, 1, dir.path()); // the folder shown in full
    EXPECT_EQ(outcome.err, expected_err);
    EXPECT_EQ(outcome.out, c.before.empty() ? "" : "locked\n");
    EXPECT_EQ(read_file(dir / "left.txt"), c.left);
  }
}

TEST(CliSaving, ARegularFileThatTakesADevicesPlaceIsReplacedNotWrittenInPlace) {
  // a.inc links to a pipe, written in place; the run is stopped once it has
  // looked at it, and a regular file takes the pipe's place.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  write_file(dir / "a.t3d", "");
  ASSERT_EQ(::mkfifo((dir / "device").c_str(), 0600), 0);
  std::filesystem::create_symlink("device", dir / "a.inc");
  int reader = ::open((dir / "device").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The look's last call names the pipe itself.
  pid_t run = start_stopping(dir, "newfstatat", {"a.t3d"}, "run", {"device"});
  pid_t stopped = stopped_run(dir);
  ::close(reader);
  if (stopped <= 0) {
    ::kill(run, SIGKILL);
    finish_cli(dir, run, "run");
    FAIL() << "the run never looked at the pipe";
  }
  std::filesystem::remove(dir / "device");
  const std::string longer(400, 'x');
  write_file(dir / "device", longer);
  struct stat before {};
  ASSERT_EQ(::stat((dir / "device").c_str(), &before), 0);
  ::kill(stopped, SIGCONT);
  Outcome outcome = finish_cli(dir, run, "run");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Replaced whole through the link, as any regular file is.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.inc"));
  EXPECT_EQ(read_file(dir / "device"), built_in_for(dir, "a"));
  struct stat after {};
  EXPECT_EQ(::stat((dir / "device").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
}

TEST(CliSaving, ALiveTemporaryIsKeptByARunInAnotherPidNamespace) {
  // The temporary of a run that still writes carries a number that names no
  // process in the other namespace; its lock tells that it is alive.
  if (!runs("unshare --pid --fork true"))
    GTEST_SKIP() << "no PID namespaces for this user";
  TempDir dir;
  write_file(dir / "a.t3d", "");
  write_file(dir / "a.inc", "old");
  const std::string live = "a.inc.kolvex-" + std::to_string(::getpid());
  write_file(dir / live, "half written");
  int held = ::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  pid_t run = start_wrapped(dir, {"unshare", "--pid", "--fork"}, {"a.t3d"}, "ns");
  Outcome outcome = finish_cli(dir, run, "ns");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(exists(dir / live));
  EXPECT_EQ(read_file(dir / "a.inc"), built_in_for(dir, "a"));
  ::close(held);
  // Once no run holds it, it is a leftover, and goes.
  write_file(dir / "a.inc", "old");
  run = start_wrapped(dir, {"unshare", "--pid", "--fork"}, {"a.t3d"}, "ns");
  outcome = finish_cli(dir, run, "ns");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(exists(dir / live));
}

} // namespace
} // namespace kolvex
