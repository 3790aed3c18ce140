/*
 * Splits the dialog's buffer at its NULs: the byte before the first name's offset tells one full
 * path from a folder that is joined to each name after it.
 */
#include "ui/win32/chosen_files.h"

#include "core/path.h"

#include <algorithm>

namespace kolvex::ui::win32 {
namespace {

// Whether the folder's last character is a backslash, and not the trailing
// byte of a double-byte character.
bool ends_in_backslash(std::string_view folder, const LeadBytes &lead) {
  return !folder.empty() && folder.back() == '\\' &&
         system_name_at(folder, {Style::windows, lead}) == folder.size();
}

} // namespace

std::vector<std::string> chosen_files(const std::vector<char> &buffer, size_t name_offset,
                                      const LeadBytes &lead) {
  auto end_of = [&](std::vector<char>::const_iterator at) {
    return std::find(at, buffer.end(), '\0');
  };
  // At offset 5, "C:\m\a.t3d" has a backslash in byte 4, and a folder "C:\m" has its NUL there.
  // The range tests come first, so the index stays inside the buffer.
  if (name_offset == 0 || name_offset >= buffer.size() || buffer[name_offset - 1] != '\0') {
    std::string path(buffer.begin(), end_of(buffer.begin()));
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  }
  std::string folder(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(name_offset) - 1);
  if (!ends_in_backslash(folder, lead))
    folder += '\\';
  std::vector<std::string> files;
  for (auto at = buffer.begin() + static_cast<ptrdiff_t>(name_offset); at != buffer.end() && *at;) {
    auto end = end_of(at);
    files.push_back(folder + std::string(at, end));
    // A last name without a NUL runs to the buffer's end, and stepping past that would be
    // undefined.
    at = end == buffer.end() ? end : end + 1;
  }
  return files;
}

} // namespace kolvex::ui::win32
