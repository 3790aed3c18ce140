// The folders of a POSIX system as a walk reads them: through the handles
// of the folders they are in.
#pragma once

#include "core/folders.h"

#include <functional>
#include <vector>

namespace kolvex {

/// Reads the folder open as `fd`, from where its reading stands to its end,
/// with getdents64() into `buffer` (32 KiB at least), calling `each` with
/// every name and its kind as the folder says it (DT_DIR, DT_UNKNOWN, ...),
/// "." and ".." too; false, with errno set, when a read fails.
bool read_names(int fd, std::vector<char> &buffer,
                const std::function<void(const char *name, unsigned char type)> &each);

/// Opens each folder with openat() in its parent, never through a link, and
/// reads it with getdents64(); a link's kind is that of what it leads to.
/// Hidden names (starting with ".") are left out. Not final: the tests put
/// faults between the walk and these calls.
class PosixFolderReader : public FolderReader {
public:
  bool open(Handle parent, const std::string &name, const std::string &path, Handle &folder,
            std::string &failure) override;
  bool read(Handle folder, FolderContents &contents, std::string &failure) override;
  void close(Handle folder) override;

private:
  // Taken whole by each read: a folder is read to its end before the walk
  // opens the next.
  std::vector<char> buffer_ = std::vector<char>(256 << 10);
};

} // namespace kolvex
