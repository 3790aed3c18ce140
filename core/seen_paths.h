// The include files a run has had, to tell an entry that shares its file
// with an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kolvex {

/// A set of paths that only grows, for the length of one run. Each path is
/// kept once, after its length, in blocks that never move, and found
/// through an open table of pointers to them: beyond a few hundred bytes at
/// first, at most twice the paths' bytes plus 32 bytes a path.
class SeenPaths {
public:
  /// Whether `path` is new; it is kept from now on.
  ///   "a", "b", "a" => true, true, false
  bool insert(std::string_view path);
  size_t size() const { return size_; }
  /// The bytes that the blocks and the table take.
  size_t bytes_held() const;

private:
  static std::string_view path_at(const char *record);
  const char *keep(std::string_view path);
  void grow();

  static constexpr size_t first_block = 256, block_limit = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<size_t> block_sizes_;
  size_t used_ = 0; // of the last block
  std::vector<const char *> slots_;
  size_t size_ = 0;
};

} // namespace kolvex
