#include "host/linux/folders.h"

#include "host/host.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kolvex {

bool PosixFolderReader::open(Handle parent, const std::string &name, const std::string &,
                             Handle &folder, std::string &failure) {
  // The chosen folder itself may be reached through a link; one below it
  // never is, even when a link took its place since it was read.
  const int fd = parent == no_parent
                     ? ::openat(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::openat(static_cast<int>(parent), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    failure = system_error_text(errno);
    return false;
  }
  folder = fd;
  return true;
}

bool PosixFolderReader::read(Handle folder, FolderContents &contents, std::string &failure) {
  const int fd = static_cast<int>(folder);
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer_.data(), buffer_.size());
    if (got < 0) {
      failure = system_error_text(errno);
      return false;
    }
    if (got == 0)
      return true;
    for (long at = 0; at < got;) {
      // The kernel's record: inode, offset, length, type, then the name.
      const char *record = buffer_.data() + at;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);
      at += length;
      unsigned char type = static_cast<unsigned char>(record[18]);
      const char *name = record + 19;
      if (name[0] == '.') // hidden, and "." and ".."
        continue;
      struct stat found;
      if (type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &found, AT_SYMLINK_NOFOLLOW) != 0)
          continue; // gone meanwhile
        type = S_ISDIR(found.st_mode) ? DT_DIR : S_ISLNK(found.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_DIR) {
        contents.add_folder(name);
        continue;
      }
      if (!is_model_name(name))
        continue;
      // A link is a model when it leads to a file; one that leads to a
      // folder is not followed, one that leads nowhere is no file.
      if (type == DT_LNK && (::fstatat(fd, name, &found, 0) != 0 || S_ISDIR(found.st_mode)))
        continue;
      contents.add_model(name);
    }
  }
}

void PosixFolderReader::close(Handle folder) { ::close(static_cast<int>(folder)); }

bool is_existing_folder(const std::string &path) {
  struct stat found;
  return ::fstatat(AT_FDCWD, path.c_str(), &found, 0) == 0 && S_ISDIR(found.st_mode);
}

FolderSearch folder_search(Disk &fs, const Cancel &cancel) {
  return {
      is_existing_folder,
      [&fs, &cancel](const std::string &folder, const std::function<void(std::string_view)> &each) {
        PosixFolderReader reader;
        return walk_models(reader, folder, fs.full_path(folder), native_style, cancel, each);
      },
  };
}

} // namespace kolvex
