// kolvex-cli saving where other runs, links and the kernel's view of paths
// meet: each case a way a file could be lost or written in the wrong place.
#include "cli/run_cli.h"
#include "core/testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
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
  // Run A creates a.inc; its write fails after a pause, during which run B
  // writes a.inc whole. A's clean-up must leave B's file.
  if (!runs("strace -o /dev/null true"))
    GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  write_file(dir / "a.t3d", "");
  pid_t a = start_wrapped(dir,
                          {"strace", "-f", "-o", "/dev/null", "-e", "trace=write", "-e",
                           "inject=write:error=ENOSPC:delay_exit=1500000:when=1"},
                          {"a.t3d"}, "a");
  for (int waited = 0; waited < 1000 && !exists(dir / "a.inc"); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Outcome b = run_cli(dir, {"a.t3d"});
  Outcome first = finish_cli(dir, a, "a");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err, "kolvex-cli: Stream write error.\n");
  ASSERT_TRUE(exists(dir / "a.inc"));
  EXPECT_EQ(read_file(dir / "a.inc"), built_in_for(dir, "a"));
}
#endif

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
