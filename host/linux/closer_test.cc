#include "host/linux/closer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kolvex {
namespace {

int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Every descriptor given is closed by drain() and by the closer's end, in
// every share: none, fewer than one wake-up's worth, many of them.
TEST(Closer, ClosesAllItIsGiven) {
  struct Case {
    size_t most;
    int given;
    bool drained;
  } cases[] = {{0, 3, true}, {64, 5, true}, {64, 5, false}, {4, 1000, true}, {4, 1000, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.most) + " at most, " + std::to_string(c.given) +
                 (c.drained ? " drained" : " at the end"));
    const int before = open_descriptors();
    {
      Closer closer(c.most);
      for (int i = 0; i < c.given; ++i)
        closer.close(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (c.drained) {
        closer.drain();
        EXPECT_EQ(open_descriptors(), before);
        closer.drain(); // nothing left: at once
      }
    }
    EXPECT_EQ(open_descriptors(), before);
  }
}

} // namespace
} // namespace kolvex
