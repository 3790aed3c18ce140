#include "core/host.h"

#include "core/path.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits>
#include <poll.h>
#include <signal.h>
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

bool write_all_to(int fd, std::string_view bytes) {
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

// Waits for something to write to the pipe behind `fd`; false when nothing
// does within `wait_ms`.
bool await_writer(int fd, int wait_ms) {
  struct pollfd pipe = {fd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&pipe, 1, wait_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    return ready > 0;
  }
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

std::vector<std::string> expand_wildcards(const std::string &argument) { return {argument}; }

std::string system_error_text(int error) { return trim_system_text(std::strerror(error)); }

namespace {

// Reads `fd` to its end into `bytes`; 0, or the error that stopped it
// (EFBIG past `read_limit`).
int read_to_end(int fd, std::string &bytes) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got < 0 ? errno : 0;
    if (bytes.size() + static_cast<size_t>(got) > read_limit)
      return EFBIG;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

} // namespace

std::string read_standard_input() {
  std::string bytes;
  if (int error = read_to_end(0, bytes))
    throw open_error("standard input", system_error_text(error));
  return bytes;
}

std::string RealFileSystem::read(const std::string &path) {
  // Not blocking in open: a pipe that nothing writes to would wait for ever.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string bytes;
  struct stat st;
  int error = 0;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
    error = errno;
  else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > read_limit)
    error = EFBIG;
  else if (S_ISFIFO(st.st_mode) && !await_writer(fd.get(), pipe_wait_ms_))
    throw open_error(full_path(path), "Nothing writes to the pipe");
  else if (::fcntl(fd.get(), F_SETFL, 0) != 0)
    error = errno;
  else {
    // One byte more than the file's size finds its end in one read.
    bytes.reserve(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 0);
    error = read_to_end(fd.get(), bytes);
    if (error == 0)
      return bytes;
  }
  throw open_error(full_path(path), system_error_text(error));
}

RealFileSystem::RealFileSystem(int pipe_wait_ms)
    : pipe_wait_ms_(pipe_wait_ms), umask_(::umask(0)), uid_(::geteuid()), gid_(::getegid()) {
  ::umask(umask_);
}

namespace {

RealFileSystem::Status failure(int error) {
  auto code = error == EEXIST         ? RealFileSystem::Status::exists
              : error == ENAMETOOLONG ? RealFileSystem::Status::too_long
                                      : RealFileSystem::Status::failed;
  return {code, system_error_text(error)};
}

} // namespace

RealFileSystem::Status RealFileSystem::look(const std::string &path, Look &found) {
  found.target = path;
  struct stat st;
  int looked = ::lstat(path.c_str(), &st);
  if (looked == 0 && S_ISLNK(st.st_mode)) {
    // The bytes go to the file that the link names; the link stays.
    found.target = follow_links(path);
    looked = ::lstat(found.target.c_str(), &st);
  }
  size_t slash = found.target.rfind('/');
  found.name_at = slash == std::string::npos ? 0 : slash + 1;
  if (looked != 0) {
    if (errno != ENOENT)
      return failure(errno);
    found.kind = Look::missing;
    return {};
  }
  found.kind = S_ISREG(st.st_mode)   ? Look::regular
               : S_ISDIR(st.st_mode) ? Look::folder
                                     : Look::other;
  found.size = static_cast<std::uint64_t>(st.st_size);
  found.mode = st.st_mode & 07777;
  found.owner = st.st_uid;
  found.group = st.st_gid;
  return {};
}

RealFileSystem::Status RealFileSystem::create(const std::string &path, const Look *like,
                                              Handle &file) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like ? like->mode : 0666);
  if (fd < 0)
    return failure(errno);
  file = fd;
  return {};
}

RealFileSystem::Status RealFileSystem::open_in_place(const std::string &path, Handle &file) {
  // A pipe with no reader fails at once instead of blocking; once open, the
  // device is written as usual.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return failure(errno);
  file = fd;
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    Status status = failure(errno);
    ::close(fd);
    return status;
  }
  return {};
}

RealFileSystem::Status RealFileSystem::write_all(Handle file, std::string_view bytes) {
  if (!write_all_to(static_cast<int>(file), bytes))
    return failure(errno);
  return {};
}

RealFileSystem::Status RealFileSystem::close(Handle file) {
  if (::close(static_cast<int>(file)) != 0)
    return failure(errno);
  return {};
}

bool RealFileSystem::holds(const std::string &path, std::string_view bytes) {
  Descriptor old(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return old.valid() && holds_exactly(old.get(), bytes);
}

RealFileSystem::Status RealFileSystem::carry_over(Handle file, const Look &from) {
  int fd = static_cast<int>(file);
  bool given_away = false;
  if (from.owner != uid_ || from.group != gid_)
    // Only a privileged process may give a file away; others keep their own.
    given_away = ::fchown(fd, from.owner, from.group) == 0;
  // Giving a file away clears its set-id bits; the umask may have taken others.
  bool mode_lost = given_away ? (from.mode & 06000) != 0 : (from.mode & ~umask_) != from.mode;
  if (mode_lost && ::fchmod(fd, from.mode) != 0)
    return failure(errno);
  return {};
}

RealFileSystem::Status RealFileSystem::rename_over(const std::string &from, const std::string &to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return failure(errno);
  return {};
}

void RealFileSystem::remove(const std::string &path) { ::unlink(path.c_str()); }

void RealFileSystem::list(const std::string &folder,
                          const std::function<void(std::string_view name)> &each) {
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return;
  while (const struct dirent *entry = ::readdir(dir))
    each(entry->d_name);
  ::closedir(dir);
}

std::uint64_t RealFileSystem::process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool RealFileSystem::process_gone(std::uint64_t pid) {
  // Numbers past what this system hands out belong to no process here.
  if (pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
    return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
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
