// Choosing models: the chosen files become the model list, either the files
// themselves or the lines of one list file.
#pragma once

#include "core/cancel.h"
#include "core/disk.h"
#include "core/encoding.h"
#include "core/path.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// The entries shown in the window's list, in order. Each keeps its exact
/// bytes, whether or not they are valid text. They lie end to end in one
/// buffer, with where each ends: a list costs its bytes and 8 bytes an
/// entry, where a string apiece costs some 40 more.
class ModelList {
public:
  ModelList() = default;
  ModelList(std::initializer_list<std::string_view> entries) {
    for (std::string_view entry : entries)
      push_back(entry);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  /// All entries' bytes together.
  size_t bytes() const { return bytes_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t start = i == 0 ? 0 : static_cast<size_t>(ends_[i - 1]);
    return std::string_view(bytes_).substr(start, static_cast<size_t>(ends_[i]) - start);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  void push_back(std::string_view entry) {
    bytes_.append(entry);
    ends_.push_back(bytes_.size());
  }
  /// Room for `entries` more entries of `bytes` more bytes in all, so that a
  /// list whose size is known grows in one step, to no more than it needs.
  void reserve(size_t entries, size_t bytes) {
    ends_.reserve(ends_.size() + entries);
    bytes_.reserve(bytes_.size() + bytes);
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }

  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const ModelList *list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    const_iterator &operator++() { return ++at_, *this; }
    const_iterator operator++(int) { return {list_, at_++}; }
    bool operator==(const const_iterator &other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator &other) const { return at_ != other.at_; }

  private:
    const ModelList *list_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const ModelList &other) const {
    return ends_ == other.ends_ && bytes_ == other.bytes_;
  }
  bool operator!=(const ModelList &other) const { return !(*this == other); }

private:
  std::string bytes_;
  std::vector<std::uint64_t> ends_; // where each entry's bytes end
};

/// What a confirmed choice of files makes: the models and the chosen path
/// (the first chosen file). Whether they came from a list file is the
/// caller's flag, which choose_models() sets.
struct Choice {
  ModelList models;
  std::string chosen_path;
};

/// Calls `each` with every model that a list file's bytes name, in order,
/// keeping none; stops when `each` returns false. A byte-order mark at the
/// very start (UTF-8, UTF-16 in either order) decodes the list, and is not
/// part of the first line; anywhere else, or cut short, it is bytes like any
/// other. Each line is then an entry after the model suffix rule, in the
/// program's form of names. Without a code page (POSIX): a marked list in
/// UTF-8, other bytes as they are. With one (Windows): names become UTF-8,
/// while each line's suffix rule works on its code page form where the code
/// page holds it; a list without a mark is UTF-8 when it is valid UTF-8
/// beyond ASCII, else the code page's bytes.
template <typename Each>
void for_each_listed_model(std::string_view bytes, const Rules &rules, Each each) {
  auto each_entry = [&](std::string_view line) { return each(strip_model_suffix(line)); };
  const Mark mark = mark_of(bytes);
  const CodePage *code_page = rules.code_page;
  if (!code_page) {
    if (mark == Mark::none)
      return for_each_line(bytes, each_entry);
    const std::string decoded = decoded_text(bytes, mark);
    return for_each_line(decoded, each_entry);
  }
  if (mark == Mark::none && !is_utf8_beyond_ascii(bytes))
    return for_each_line(bytes, [&](std::string_view line) {
      return each(std::string_view(code_page->to_utf8(strip_model_suffix(line))));
    });
  const std::string decoded = decoded_text(bytes, mark);
  for_each_line(decoded, [&](std::string_view line) {
    // The suffix rule drops bytes of the code page's form; a line that the
    // code page cannot hold keeps its characters, and its file is refused.
    if (std::optional<std::string> held = code_page->from_utf8(line))
      return each(std::string_view(code_page->to_utf8(strip_model_suffix(*held))));
    return each(strip_model_suffix(line));
  });
}

/// Calls `each` with every name that a file of names holds, in order, keeping
/// none: one a line (CR LF, CR or LF) or, with `nul_separated`, between NUL
/// bytes; empty names are left out, and a NUL byte in a line stays in its
/// name. The bytes are decoded as a list file's are, into the program's form
/// of names, but each name is kept whole: no model suffix rule. Stops when
/// `each` returns false.
///   "a.t3d\r\n\r\nb\rc" => "a.t3d", "b", "c";  nul: "a\nb\0\0c" => "a\nb", "c"
template <typename Each>
void for_each_named_file(std::string_view bytes, const Rules &rules, bool nul_separated,
                         Each each) {
  auto cut = [&](std::string_view text, auto name_of) {
    const std::string_view ends = nul_separated ? std::string_view("\0", 1) : "\r\n";
    for (size_t i = 0; i < text.size();) {
      size_t end = text.find_first_of(ends, i);
      if (end == std::string_view::npos)
        end = text.size();
      const std::string_view name = text.substr(i, end - i);
      if (!name.empty() && !each(name_of(name)))
        return;
      i = end + (!nul_separated && text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
  };
  auto as_it_is = [](std::string_view name) { return name; };
  const Mark mark = mark_of(bytes);
  if (!rules.code_page && mark == Mark::none)
    return cut(bytes, as_it_is);
  if (mark == Mark::none && !is_utf8_beyond_ascii(bytes))
    return cut(bytes, [&](std::string_view name) { return rules.code_page->to_utf8(name); });
  const std::string decoded = decoded_text(bytes, mark);
  cut(decoded, as_it_is);
}

/// Every model that for_each_listed_model() gives, as a list; a `cancel`
/// set meanwhile, from another thread, stops it with Cancelled.
///   "a.t3d\r\nb\r\n\r\nsub\\c.t3d" => {"a", "b", "", "sub\\c"}
ModelList list_models(std::string_view bytes, const Rules &rules, const Cancel &cancel = Cancel());

/// Whether the chosen files are a list file: exactly one file whose
/// extension part is exactly ".txt", byte for byte.
///   {"/l/models.txt"} => true;  {"/l/list.TXT"} => false;  {"/a.txt", "/b.txt"} => false
bool is_list_file(const std::vector<std::string> &files, const Rules &rules);

/// The choice that confirmed `files` make (full paths, at least one): a list
/// file gives its lines, read through `disk`; anything else gives the files
/// themselves, in order. `list_file_mode` is set to whether `files` are a
/// list file before it is read, so a list file that cannot be read (which
/// throws Error) leaves it true.
Choice choose_models(std::vector<std::string> files, Disk &disk, const Rules &rules,
                     bool &list_file_mode);

} // namespace kolvex
