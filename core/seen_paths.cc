#include "core/seen_paths.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kolvex {

std::string_view SeenPaths::path_at(const char *record) {
  std::uint32_t size;
  std::memcpy(&size, record, sizeof size);
  return {record + sizeof size, size};
}

const char *SeenPaths::keep(std::string_view path) {
  const size_t needed = sizeof(std::uint32_t) + path.size();
  if (blocks_.empty() || used_ + needed > block_sizes_.back()) {
    // Each block as large as all before it, up to a limit, so that what the
    // last one holds unused is never more than what the others hold; a path
    // longer than that gets a block of its own.
    size_t size = first_block;
    for (size_t before : block_sizes_)
      size += before;
    size = std::max(std::min(size, block_limit), needed);
    blocks_.push_back(std::make_unique<char[]>(size));
    block_sizes_.push_back(size);
    used_ = 0;
  }
  char *record = blocks_.back().get() + used_;
  const auto size = static_cast<std::uint32_t>(path.size());
  std::memcpy(record, &size, sizeof size);
  std::memcpy(record + sizeof size, path.data(), path.size());
  used_ += needed;
  return record;
}

void SeenPaths::grow() {
  std::vector<const char *> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, nullptr);
  const size_t mask = slots_.size() - 1;
  for (const char *record : old)
    if (record) {
      size_t at = std::hash<std::string_view>()(path_at(record)) & mask;
      while (slots_[at])
        at = (at + 1) & mask;
      slots_[at] = record;
    }
}

bool SeenPaths::insert(std::string_view path) {
  // Three quarters full at most: the table takes 8 to 21 bytes a path.
  if ((size_ + 1) * 4 > slots_.size() * 3)
    grow();
  const size_t mask = slots_.size() - 1;
  size_t at = std::hash<std::string_view>()(path) & mask;
  for (; slots_[at]; at = (at + 1) & mask)
    if (path_at(slots_[at]) == path)
      return false;
  slots_[at] = keep(path);
  ++size_;
  return true;
}

size_t SeenPaths::bytes_held() const {
  size_t bytes = slots_.capacity() * sizeof(const char *);
  for (size_t size : block_sizes_)
    bytes += size;
  return bytes;
}

} // namespace kolvex
