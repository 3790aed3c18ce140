#include "core/seen_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvex {
namespace {

TEST(SeenPaths, EachPathIsNewOnce) {
  SeenPaths seen;
  EXPECT_TRUE(seen.insert("/m/a.inc"));
  EXPECT_TRUE(seen.insert("/m/b.inc"));
  EXPECT_FALSE(seen.insert("/m/a.inc"));
  EXPECT_TRUE(seen.insert("/m/A.inc")); // as text: byte for byte
  EXPECT_TRUE(seen.insert(""));
  EXPECT_FALSE(seen.insert(""));
  // One longer than a block, and one with a NUL inside.
  const std::string long_path(200'000, 'x');
  EXPECT_TRUE(seen.insert(long_path));
  EXPECT_FALSE(seen.insert(long_path));
  EXPECT_TRUE(seen.insert(std::string_view("a\0b", 3)));
  EXPECT_TRUE(seen.insert(std::string_view("a\0c", 3)));
  EXPECT_FALSE(seen.insert(std::string_view("a\0b", 3)));
  EXPECT_EQ(seen.size(), 7u);
}

TEST(SeenPaths, HoldsAtMostTwiceThePathsBytesAndThirtyTwoBytesEach) {
  SeenPaths seen;
  size_t bytes = 0, count = 0;
  // Past each growth of the table, with short paths and long ones.
  for (size_t path_size : {size_t{8}, size_t{60}}) {
    for (int i = 0; i < 100'000; ++i) {
      std::string path = std::to_string(path_size) + "/" + std::to_string(i);
      path.resize(std::max(path.size(), path_size), 'p');
      ASSERT_TRUE(seen.insert(path));
      bytes += path.size();
      ++count;
      if (count > 64) { // the first block and table hold any few paths
        ASSERT_LE(seen.bytes_held(), 2 * bytes + 32 * count) << count;
      }
    }
  }
}

} // namespace
} // namespace kolvex
