// The files that Windows' open-file dialog reports, read from its buffer.
// Plain byte work over the buffer.
#pragma once

#include "core/text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kolvex::ui::win32 {

/// The full paths of a confirmed choice, from the dialog's file buffer and
/// the offset of the first name in it. One file is one full path; several
/// are the folder, a NUL, then each name ending in a NUL, and an empty one
/// after the last. Bytes after the first NUL of a single path are left over
/// from the path the dialog started with.
///   ("C:\m\a.t3d\0", 5)               => {"C:\m\a.t3d"}
///   ("C:\m\0b.t3d\0a.t3d\0\0", 5)      => {"C:\m\b.t3d", "C:\m\a.t3d"}
///   ("C:\\0a.t3d\0b.t3d\0\0", 4)       => {"C:\a.t3d", "C:\b.t3d"}
std::vector<std::string> chosen_files(const std::vector<char> &buffer, size_t name_offset,
                                      const LeadBytes &lead);

} // namespace kolvex::ui::win32
