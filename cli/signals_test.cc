// kolvex-cli held while its include file is a pipe that nobody drains: a
// signal then ends the write within a second, with the signal's status; a
// run held so for more than a second shows its progress on a terminal; and
// an interrupted run's summary says how far it got.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kolvex {
namespace {

using testing::finish_cli;
using testing::Outcome;
using testing::read_file;
using testing::start_cli;
using testing::TempDir;
using testing::write_file;

using Clock = std::chrono::steady_clock;

// The system call that `pid` waits in, as /proc shows it: its number, then
// its arguments in hex.  {"7", "0x7ffd5e2c", "0x2", "0xffffffff", ...}
std::vector<std::string> waiting_call(pid_t pid) {
  std::istringstream fields(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  return {std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
}

// Whether `call` is one of `numbers`.
bool is_one_of(const std::vector<std::string> &call, const std::vector<long> &numbers) {
  return !call.empty() &&
         std::find(numbers.begin(), numbers.end(), std::atol(call[0].c_str())) != numbers.end();
}

// The calls in which kolvex-cli waits for room in a full pipe.
std::vector<long> waits_for_room() {
#ifdef SYS_poll
  return {SYS_poll, SYS_ppoll};
#else
  return {SYS_ppoll};
#endif
}

// Whether `pid` waits in the system (in write(), or in poll() for room) with
// the pipe behind `reader` full: the sign that the program is blocked in its
// write, not merely slow to get there.
bool blocked_in_write(pid_t pid, int reader) {
  int held = 0, capacity = ::fcntl(reader, F_GETPIPE_SZ);
  if (::ioctl(reader, FIONREAD, &held) != 0 || held < capacity)
    return false;
  std::vector<std::string> call = waiting_call(pid);
  return is_one_of(call, {SYS_write}) || is_one_of(call, waits_for_room());
}

// Reads the pipe until its writer closes it, for at most `seconds`.
std::string drain(int reader, int seconds) {
  std::string bytes;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  char buffer[65536];
  for (;;) {
    struct pollfd in = {reader, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0)
      return bytes;
    ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got <= 0)
      return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

TEST(CliSignals, EndAWriteIntoAPipeThatNobodyDrains) {
  struct Case {
    int signal, status;
    bool drained; // the reader empties the pipe at once after the signal
  } cases[] = {
      {SIGINT, 130, false},
      {SIGTERM, 143, false},
      {SIGHUP, 129, false},
      {SIGINT, 130, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.drained ? " drained" : ""));
    TempDir dir;
    // More than a pipe holds, so that the write blocks.
    const std::string bytes(256 * 1024, 'x');
    write_file(dir / "big.tpl", bytes);
    write_file(dir / "a.t3d", "");
    ASSERT_EQ(::mkfifo((dir / "a.inc").c_str(), 0600), 0);
    // A reader that holds the pipe open and reads nothing (until drained).
    int reader = ::open((dir / "a.inc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    pid_t child = start_cli(dir, {"-t", "big.tpl", "a.t3d"});
    bool blocked = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(10);
         !blocked && Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      blocked = blocked_in_write(child, reader);
    EXPECT_TRUE(blocked);
    ::kill(child, c.signal);
    std::string got;
    if (c.drained) {
      // Once it has seen the signal: it then polls its pipe alone (one
      // descriptor, the second argument), no longer the interrupt's.
      bool seen = false;
      for (auto deadline = Clock::now() + std::chrono::seconds(2); !seen && Clock::now() < deadline;
           std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        std::vector<std::string> call = waiting_call(child);
        seen = is_one_of(call, waits_for_room()) && call.size() > 2 && call[2] == "0x1";
      }
      EXPECT_TRUE(seen);
      got = drain(reader, 2);
    }
    Outcome outcome = finish_cli(dir, child, "", 2);
    ::close(reader);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, "kolvex-cli: Interrupted.\n");
    // A pipe that drains within the second gets all of its bytes.
    if (c.drained) {
      EXPECT_EQ(got, bytes + "\r\n");
    }
  }
}

// A run of `args` over models of which one has a pipe for its include file,
// held there until the test lets it go.
class HeldRun {
public:
  // The template is more than a pipe holds, so that the write blocks.
  HeldRun(const TempDir &dir, const std::string &pipe) : dir_(dir) {
    write_file(dir / "big.tpl", std::string(256 * 1024, 'x'));
    EXPECT_EQ(::mkfifo((dir / pipe).c_str(), 0600), 0);
    // A reader that holds the pipe open and reads nothing until drained.
    reader_ = ::open((dir / pipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader_, 0);
  }
  ~HeldRun() { ::close(reader_); }

  // Starts the run and waits until it blocks in the pipe's write.
  void start(std::vector<std::string> args, const std::function<void()> &in_child = {}) {
    args.insert(args.begin(), {"-t", "big.tpl"});
    child_ = start_cli(dir_, args, "", "", in_child);
    bool blocked = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(10);
         !blocked && Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      blocked = blocked_in_write(child_, reader_);
    EXPECT_TRUE(blocked);
  }
  // Empties the pipe, so that the run goes on, and waits for its end.
  Outcome drained() {
    drain(reader_, 10);
    return finish_cli(dir_, child_, "", 30);
  }
  Outcome signalled(int signal) {
    ::kill(child_, signal);
    return finish_cli(dir_, child_, "", 4);
  }

private:
  const TempDir &dir_;
  int reader_ = -1;
  pid_t child_ = -1;
};

// A pseudo-terminal for a child's standard error, read back by the test.
class Terminal {
public:
  Terminal() { EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    ::close(master_);
    ::close(slave_);
  }
  // In the child: standard error is the terminal.
  std::function<void()> as_error() const {
    return [this] { ::dup2(slave_, 2); };
  }
  // What the child wrote there, once it has ended.
  std::string written() const {
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
  }

private:
  int master_ = -1, slave_ = -1;
};

// Progress shows on a terminal once a run has gone on for a second, counts
// as the window does, and is wiped at the end; never elsewhere, nor with -q.
// The run is held in its first file for more than a second, then let go.
TEST(CliProgress, ShowsOnATerminalOnlyAndIsWipedAtTheEnd) {
  struct Case {
    const char *name;
    bool terminal, quiet;
  } cases[] = {
      {"on a terminal", true, false},
      {"quiet", true, true},
      {"into a file", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // 12 345 entries, written fast after the first: all but two are the
    // same model's, repeated.
    std::string list = "held\n";
    for (int i = 1; i < 12'345; ++i)
      list += "x\n";
    write_file(dir / "list.txt", list);
    HeldRun run(dir, "held.inc");
    Terminal terminal;
    std::vector<std::string> args = {"list.txt"};
    if (c.quiet)
      args.insert(args.begin(), "--quiet");
    run.start(args, c.terminal ? terminal.as_error() : std::function<void()>());
    // Past the second after which a run shows its progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Outcome outcome = run.drained();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string shown = c.terminal ? terminal.written() : "";
    if (!c.terminal || c.quiet) {
      EXPECT_EQ(shown, "");
      continue;
    }
    // The first count once the run goes on, then perhaps later ones over
    // it, then spaces over the widest.
    const std::string first = "\r8 / 12\u00A0345", wiped = std::string(10, ' ') + "\r";
    EXPECT_EQ(shown.substr(0, first.size()), first) << shown;
    ASSERT_GT(shown.size(), first.size() + wiped.size());
    EXPECT_EQ(shown.substr(shown.size() - wiped.size()), wiped) << shown;
    EXPECT_EQ(shown[shown.find_last_not_of(' ', shown.size() - 2)], '\r') << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_TRUE(testing::exists(dir / "x.inc"));
  }
}

// An interrupt at the third of five models: the summary of -v counts the
// two written and the three not reached, in the locale's language.
TEST(CliProgress, AnInterruptedRunsSummarySaysHowFarItGot) {
  struct Case {
    bool polish, keep_going;
    std::string err;
  } cases[] = {
      {false, false,
       "kolvex-cli: Interrupted.\nCancelled. Include files written: 2, unchanged: 0, skipped: "
       "3.\n"},
      {true, false,
       "kolvex-cli: Przerwano.\nAnulowano. Zapisano plików .inc: 2, bez zmian: 0, "
       "pominięto: 3.\n"},
      // Going on past failures, the write that the interrupt cut short is
      // counted as one, and not reported.
      {false, true,
       "kolvex-cli: Interrupted.\nCancelled. Include files written: 2, unchanged: 0, failed: 1, "
       "skipped: 2.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    std::vector<std::string> args = {"-v", "a.t3d", "b.t3d", "c.t3d", "d.t3d", "e.t3d"};
    for (size_t i = 1; i < args.size(); ++i)
      write_file(dir / args[i], "");
    if (c.keep_going)
      args.insert(args.begin(), "-k");
    HeldRun run(dir, "c.inc");
    run.start(args, [polish = c.polish] {
      if (polish) {
        ::setenv("LOCPATH", KOLVEX_LOCALES, 1);
        ::setenv("LANG", "pl_PL.UTF-8", 1);
      }
    });
    Outcome outcome = run.signalled(SIGINT);
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(testing::exists(dir / "b.inc"));
    EXPECT_FALSE(testing::exists(dir / "d.inc"));
  }
}

// Interrupted at one include file, a pipe that nobody drains, while writers
// have made later ones ahead: those go again, as with one writer.
TEST(CliSignals, AnInterruptKeepsOnlyTheFilesBeforeItWhateverWasMadeAhead) {
  TempDir dir;
  // Enough models for a pool; only those a few batches ahead are reached.
  std::string list = "a.t3d\np.t3d\n";
  for (int i = 2; i < 1000; ++i)
    list += "m" + std::to_string(1000 + i) + ".t3d\n";
  write_file(dir / "list.txt", list);
  HeldRun run(dir, "p.inc");
  run.start({"list.txt"}, [] { ::setenv("KOLVEX_WRITERS", "4", 1); });
  bool ahead = false;
  for (auto deadline = Clock::now() + std::chrono::seconds(10); !ahead && Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    ahead = testing::exists(dir / "m1010.inc");
  EXPECT_TRUE(ahead) << "no include file was made ahead";
  Outcome outcome = run.signalled(SIGINT);
  EXPECT_EQ(outcome.status, 130);
  EXPECT_EQ(outcome.err, "kolvex-cli: Interrupted.\n");
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".inc") || name.find(".kolvex-") != std::string::npos)
      left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.inc", "p.inc"}));
}

} // namespace
} // namespace kolvex
