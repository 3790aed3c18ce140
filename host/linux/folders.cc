#include "host/linux/folders.h"

#include "host/host.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvex {

bool PosixFolderReader::open(Handle parent, const std::string &name, const std::string &,
                             Handle &folder, std::string &failure) {
  // The chosen folder itself may be reached through a link; one below it
  // never is, even when a link took its place since it was read.
  const int fd = parent == no_parent
                     ? ::openat(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::openat(::dirfd(reinterpret_cast<DIR *>(parent)), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    failure = system_error_text(errno);
    if (fd >= 0)
      ::close(fd);
    return false;
  }
  folder = reinterpret_cast<Handle>(dir);
  return true;
}

bool PosixFolderReader::read(Handle folder, FolderContents &contents, std::string &failure) {
  DIR *dir = reinterpret_cast<DIR *>(folder);
  const int fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent *entry = ::readdir(dir);
    if (!entry) {
      if (errno == 0)
        return true;
      failure = system_error_text(errno);
      return false;
    }
    const char *name = entry->d_name;
    if (name[0] == '.') // hidden, and "." and ".."
      continue;
    unsigned char type = entry->d_type;
    struct stat found;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, name, &found, AT_SYMLINK_NOFOLLOW) != 0)
        continue; // gone meanwhile
      type = S_ISDIR(found.st_mode) ? DT_DIR : S_ISLNK(found.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      contents.folders.emplace_back(name);
      continue;
    }
    if (!is_model_name(name))
      continue;
    // A link is a model when it leads to a file; one that leads to a folder
    // is not followed, one that leads nowhere is no file.
    if (type == DT_LNK && (::fstatat(fd, name, &found, 0) != 0 || S_ISDIR(found.st_mode)))
      continue;
    contents.models.emplace_back(name);
  }
}

void PosixFolderReader::close(Handle folder) { ::closedir(reinterpret_cast<DIR *>(folder)); }

bool is_existing_folder(const std::string &path) {
  struct stat found;
  return ::fstatat(AT_FDCWD, path.c_str(), &found, 0) == 0 && S_ISDIR(found.st_mode);
}

FolderSearch folder_search(FileSystem &fs, const Cancel &cancel) {
  return {
      is_existing_folder,
      [&fs, &cancel](const std::string &folder,
                     const std::function<void(std::string_view)> &each) {
        PosixFolderReader reader;
        return walk_models(reader, folder, fs.full_path(folder), native_style, cancel, each);
      },
  };
}

} // namespace kolvex
