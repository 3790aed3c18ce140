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

bool read_names(int fd, std::vector<char> &buffer,
                const std::function<void(const char *name, unsigned char type)> &each) {
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (got <= 0)
      return got == 0;
    for (long at = 0; at < got;) {
      // The kernel's record: inode, offset, length, type, then the name.
      const char *record = buffer.data() + at;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);
      at += length;
      each(record + 19, static_cast<unsigned char>(record[18]));
    }
  }
}

bool PosixFolderReader::read(Handle folder, FolderContents &contents, std::string &failure) {
  const int fd = static_cast<int>(folder);
  const bool read = read_names(fd, buffer_, [&](const char *name, unsigned char type) {
    if (name[0] == '.') // hidden, and "." and ".."
      return;
    struct stat found;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, name, &found, AT_SYMLINK_NOFOLLOW) != 0)
        return; // gone meanwhile
      type = S_ISDIR(found.st_mode) ? DT_DIR : S_ISLNK(found.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      contents.add_folder(name);
      return;
    }
    if (!is_model_name(name))
      return;
    // A link is a model when it leads to a file; one that leads to a
    // folder is not followed, one that leads nowhere is no file.
    if (type == DT_LNK && (::fstatat(fd, name, &found, 0) != 0 || S_ISDIR(found.st_mode)))
      return;
    contents.add_model(name);
  });
  if (!read)
    failure = system_error_text(errno);
  return read;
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
