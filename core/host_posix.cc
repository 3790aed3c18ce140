#include "core/host.h"

#include "core/path.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kolvex {
namespace {

// Closes a descriptor when it leaves scope, keeping errno as it was.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now: a failing close() can be the first news of a full disk.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

[[noreturn]] void throw_create_error(FileSystem &fs, const std::string &path, int error) {
  throw create_error(fs.full_path(path), system_error_text(error));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

// Whether the rest of the regular file behind `fd` is exactly `bytes`.
bool holds_exactly(int fd, std::string_view bytes) {
  char buffer[16384];
  for (;;) {
    // Asking for one byte more than expected shows the end of the file.
    size_t wanted = std::min(sizeof buffer, bytes.size() + 1);
    ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 || static_cast<size_t>(got) > bytes.size() ||
        std::memcmp(buffer, bytes.data(), static_cast<size_t>(got)) != 0)
      return false;
    if (got == 0)
      return bytes.empty();
    bytes.remove_prefix(static_cast<size_t>(got));
    // A short read of a regular file is its end.
    if (bytes.empty() && static_cast<size_t>(got) < wanted)
      return true;
  }
}

std::string_view folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that `path` names once symbolic links are followed; the last
// path reached when a link cannot be read.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size <= 0)
      break;
    target.resize(static_cast<size_t>(size));
    if (target.front() != '/')
      target = std::string(folder_of(path)) + "/" + target;
    path = std::move(target);
  }
  return path;
}

// Fills a file that was just created; removes it again when that fails.
void fill_new_file(Descriptor &fd, const std::string &created, std::string_view bytes) {
  if (!write_all(fd.get(), bytes) || !fd.close()) {
    ::unlink(created.c_str());
    throw stream_write_error();
  }
}

// Creates `file` only if nothing of that name exists, and fills it; false,
// with errno set, when it cannot be created.
bool create_new_file(const std::string &file, std::string_view bytes) {
  Descriptor created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created.valid())
    return false;
  fill_new_file(created, file, bytes);
  return true;
}

} // namespace

LeadBytes host_lead_bytes() {
  LeadBytes lead;
  if (MB_CUR_MAX <= 1 || std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    return lead;
  for (unsigned c = 0x80; c <= 0xFF; ++c) {
    std::mbstate_t state{};
    char byte = static_cast<char>(c);
    wchar_t wide;
    if (std::mbrtowc(&wide, &byte, 1, &state) == static_cast<size_t>(-2))
      lead.set(c);
  }
  return lead;
}

std::string system_error_text(int error) { return trim_system_text(std::strerror(error)); }

std::string RealFileSystem::read(const std::string &path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  struct stat st;
  if (fd.valid() && ::fstat(fd.get(), &st) == 0) {
    bytes.reserve(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0);
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      if (got == 0)
        return bytes;
      if (got < 0)
        break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }
  int error = errno;
  throw open_error(full_path(path), system_error_text(error));
}

RealFileSystem::RealFileSystem() : umask_(::umask(0)) { ::umask(umask_); }

void RealFileSystem::write(const std::string &path, std::string_view bytes) {
  // One exclusive create, no look first, while the files met are new.
  if (!last_existed_) {
    if (create_new_file(path, bytes))
      return;
    if (errno != EEXIST)
      throw_create_error(*this, path, errno);
  }
  std::string target = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // The bytes go to the file that the link names; the link stays.
    target = follow_links(path);
    exists = ::lstat(target.c_str(), &st) == 0;
  }
  if (!exists) {
    if (errno != ENOENT)
      throw_create_error(*this, path, errno);
    last_existed_ = false;
    if (!create_new_file(target, bytes))
      throw_create_error(*this, path, errno);
    return;
  }
  last_existed_ = true;
  if (S_ISDIR(st.st_mode))
    throw_create_error(*this, path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe is written in place, never replaced by a file.
    Descriptor device(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!device.valid())
      throw_create_error(*this, path, errno);
    if (!write_all(device.get(), bytes) || !device.close())
      throw stream_write_error();
    return;
  }
  if (static_cast<size_t>(st.st_size) == bytes.size()) {
    Descriptor old(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (old.valid() && holds_exactly(old.get(), bytes))
      return;
  }
  replace(path, target, st.st_mode & 07777, bytes);
}

void RealFileSystem::replace(const std::string &path, const std::string &target, unsigned mode,
                             std::string_view bytes) {
  // Write the successor beside the file, then rename it into place, so the
  // old file stays whole until the new one is.
  std::string prefix = std::string(folder_of(target)) + "/.kolvex-" + std::to_string(::getpid());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = prefix + "-" + std::to_string(temporaries_++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  Descriptor fresh(fd);
  if (!fresh.valid())
    throw_create_error(*this, path, errno);
  // The old file's permissions exactly, whatever the umask takes away.
  if ((mode & ~umask_ & 0777) != mode && ::fchmod(fresh.get(), mode) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw_create_error(*this, path, error);
  }
  fill_new_file(fresh, temporary, bytes);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw_create_error(*this, path, error);
  }
}

std::string RealFileSystem::full_path(std::string_view path) {
  std::string current;
  if (path.empty() || path.front() != '/') {
    if (char *cwd = ::getcwd(nullptr, 0)) {
      current = cwd;
      std::free(cwd);
    }
  }
  return posix_full_path(path, current);
}

} // namespace kolvex
