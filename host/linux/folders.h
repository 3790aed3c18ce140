// The folders of a POSIX system as a walk reads them: through the handles
// of the folders they are in.
#pragma once

#include "core/folders.h"

namespace kolvex {

/// Opens each folder with openat() in its parent, never through a link, and
/// reads it with readdir(); a link's kind is that of what it leads to.
/// Hidden names (starting with ".") are left out. Not final: the tests put
/// faults between the walk and these calls.
class PosixFolderReader : public FolderReader {
public:
  bool open(Handle parent, const std::string &name, const std::string &path, Handle &folder,
            std::string &failure) override;
  bool read(Handle folder, FolderContents &contents, std::string &failure) override;
  void close(Handle folder) override;
};

} // namespace kolvex
