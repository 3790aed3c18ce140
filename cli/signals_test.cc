// kolvex-cli ended by a signal while its include file is a pipe that nobody
// drains: the write gives way within a second, with the signal's status.
#include "cli/run_cli.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

} // namespace
} // namespace kolvex
