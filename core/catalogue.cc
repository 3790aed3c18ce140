/*
 * Looks texts up in a compiled catalogue held in memory, copying none of it. A lookup checks the
 * header, then binary-searches the originals and takes the translation at the same index. Offsets
 * from the bytes are checked before use, so a damaged catalogue yields the English text. The view
 * returned points into either the catalogue or the English text passed in, and must not outlive
 * it.
 */
#include "core/catalogue.h"

#include <cstdint>
#include <cstring>

namespace kolvex {
namespace {

// The .mo format: a header of 32-bit words in the writer's byte order, then
// two tables of (length, offset) pairs, originals sorted by their bytes.
class Mo {
public:
  explicit Mo(std::string_view bytes) : bytes_(bytes) {
    // The header words used here end at byte 20.
    if (bytes.size() < 20)
      return;
    const std::uint32_t magic = word(0, false);
    if (magic == 0x950412de)
      swapped_ = false;
    else if (magic == 0xde120495)
      swapped_ = true;
    else
      return;
    count_ = word(8);
    originals_ = word(12);
    translations_ = word(16);
    valid_ = true;
  }

  bool valid() const { return valid_; }
  std::uint32_t count() const { return count_; }
  // The `i`th original or translation; empty when it lies outside the bytes.
  std::string_view original(std::uint32_t i) const { return string_at(originals_, i); }
  std::string_view translation(std::uint32_t i) const { return string_at(translations_, i); }

private:
  // Testing `at` first keeps the subtraction from wrapping. Out of range reads as 0.
  std::uint32_t word(std::size_t at, bool swap) const {
    if (at > bytes_.size() || bytes_.size() - at < 4)
      return 0;
    unsigned char b[4];
    std::memcpy(b, bytes_.data() + at, 4);
    return swap ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
                      b[3]
                : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 |
                      b[0];
  }
  std::uint32_t word(std::size_t at) const { return word(at, swapped_); }

  // With the table at 28, entry 2 has its length at 44 and its offset at 48.
  std::string_view string_at(std::uint32_t table, std::uint32_t i) const {
    const std::size_t entry = std::size_t(table) + std::size_t(i) * 8;
    const std::size_t length = word(entry), offset = word(entry + 4);
    // Each string ends in a NUL, which callers may rely on.
    if (offset > bytes_.size() || bytes_.size() - offset <= length ||
        bytes_[offset + length] != '\0')
      return {};
    return bytes_.substr(offset, length);
  }

  std::string_view bytes_;
  bool valid_ = false, swapped_ = false;
  std::uint32_t count_ = 0, originals_ = 0, translations_ = 0;
};

} // namespace

std::string_view catalogue_text(std::string_view mo, std::string_view english) {
  const Mo catalogue(mo);
  if (!catalogue.valid() || english.empty())
    return english;
  std::uint32_t low = 0, high = catalogue.count();
  // The comparison orders bytes as unsigned, matching the table's sorting. An unreadable original
  // comes back empty, sorts below `english` and moves `low` up, so the loop still ends.
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::string_view original = catalogue.original(middle);
    if (original == english) {
      const std::string_view translation = catalogue.translation(middle);
      return translation.empty() ? english : translation;
    }
    if (original < english)
      low = middle + 1;
    else
      high = middle;
  }
  return english;
}

std::string fill(std::string_view text, std::string_view argument) {
  std::string filled(text);
  // Only the text is searched, so a "%s" inside `argument` stays as it is.
  if (std::size_t mark = filled.find("%s"); mark != std::string::npos)
    filled.replace(mark, 2, argument);
  return filled;
}

} // namespace kolvex
