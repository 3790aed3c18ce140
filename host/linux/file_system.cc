#include "host/linux/file_system.h"

#include "host/host.h"
#include "core/language.h"
#include "core/path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// How long a pipe or device may still take to drain once the program is
// interrupted: it ends soon after, whether or not the bytes got out.
constexpr auto drain_after_interrupt = std::chrono::seconds(1);

// Waits until the full pipe or device `fd` takes bytes again; false when it
// does not within the second after `interrupts` turned readable.
bool await_room(int fd, int interrupts,
                std::optional<std::chrono::steady_clock::time_point> &deadline) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    struct pollfd watched[2] = {{fd, POLLOUT, 0}, {interrupts, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      wait_ms = static_cast<int>(left.count());
    }
    // Once interrupted, only the time left counts.
    int ready = ::poll(watched, deadline || interrupts < 0 ? 1 : 2, wait_ms);
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready > 0 && watched[0].revents != 0)
      return true;
    if (ready > 0 && !deadline)
      deadline = Clock::now() + drain_after_interrupt;
  }
}

// Writes all of `bytes`. A pipe or device is open without blocking: when it
// is full, the write waits for room, or for the interrupt and a second more.
bool write_all_to(int fd, std::string_view bytes, int interrupts) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR)
      continue; // a regular file is finished; the others do not block
    if (done < 0 && errno == EAGAIN) {
      if (!await_room(fd, interrupts, deadline)) {
        errno = EINTR;
        return false;
      }
      continue;
    }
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

std::string PosixFileSystem::read(const std::string &path) {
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
    throw open_error(full_path(path), no_writer_text(language()));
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

PosixFileSystem::PosixFileSystem(Language language, int pipe_wait_ms)
    : FileSystem(language), pipe_wait_ms_(pipe_wait_ms), gid_(::getegid()), pid_(::getpid()) {}

PosixFileSystem::~PosixFileSystem() = default;

void PosixFileSystem::run_ends() { folders_.close_all(); }

namespace {

PosixFileSystem::Status failure(int error) {
  auto code = error == EEXIST         ? PosixFileSystem::Status::exists
              : error == ENAMETOOLONG ? PosixFileSystem::Status::too_long
                                      : PosixFileSystem::Status::failed;
  return {code, system_error_text(error)};
}

constexpr Rules posix_rules{Style::posix, {}};

// Only a file system with a flush step reports a write when a file is closed
// (network and user-space ones, say); these local ones have none, so closing
// their files cannot fail. Any other is taken to have one.
bool closes_quietly(int folder) {
  struct statfs fs;
  if (::fstatfs(folder, &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case 0xEF53:     // ext2, ext3, ext4
  case 0x01021994: // tmpfs
  case 0x58465342: // XFS
    return true;
  default:
    return false;
  }
}

} // namespace

PosixFileSystem::RunFolders::Folder *PosixFileSystem::RunFolders::open(std::string_view path) {
  for (Folder &folder : open_) {
    if (folder.path == path) {
      folder.used = ++uses_;
      return &folder;
    }
  }
  // Open for reading, as a lock needs; a folder that may only be searched
  // cannot be locked, and its temporaries are locked one by one instead.
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  if (open_.size() == kept) {
    auto unused =
        std::min_element(open_.begin(), open_.end(),
                         [](const Folder &a, const Folder &b) { return a.used < b.used; });
    ::close(unused->fd);
    open_.erase(unused);
  }
  Folder folder;
  folder.path = name;
  folder.fd = fd;
  folder.quiet = closes_quietly(fd);
  folder.used = ++uses_;
  open_.push_back(std::move(folder));
  return &open_.back();
}

bool PosixFileSystem::RunFolders::Folder::share() {
  if (hold == shared || hold == alone)
    return true;
  if (hold == unlockable)
    return false;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    hold = shared;
    return true;
  }
  // Held alone by a run removing leftovers, which takes a moment: this
  // temporary is locked by itself instead. Elsewhere (a folder opened
  // only for searching, a file system without locks) every one is.
  if (errno != EWOULDBLOCK && errno != EINTR)
    hold = unlockable;
  return false;
}

bool PosixFileSystem::RunFolders::Folder::hold_alone() {
  if (hold == alone)
    return true;
  if (hold == unlockable)
    return false;
  // Linux lets the shared hold go before it asks for the other.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    hold = alone;
    return true;
  }
  hold = errno == EWOULDBLOCK || errno == EINTR ? none : unlockable;
  return false;
}

void PosixFileSystem::RunFolders::close_all() {
  for (const Folder &folder : open_)
    ::close(folder.fd);
  open_.clear();
}

namespace {

using Folder = PosixFileSystem::RunFolders::Folder;

// A name in a folder, the folder opened as given: the kernel walks the path
// once, and every call below works inside what it found. The run keeps the
// folder open for its next files there: so a folder renamed during a run
// keeps the files that the run writes there after that, and a folder made in
// its place gets them only from the next run on.
class Place {
public:
  // The name is the end of `path`, which outlives the place.
  Place(const std::string &path, PosixFileSystem::RunFolders &run_folders)
      : name_(path.c_str() + system_name_at(path, posix_rules)) {
    std::string_view folder = system_folder(path, posix_rules);
    opened_ = run_folders.open(folder.empty() ? std::string_view(".") : folder);
    folder_ = opened_ ? opened_->fd : -1;
  }
  Place(std::string &&, PosixFileSystem::RunFolders &) = delete;
  bool valid() const { return folder_ != -1; }
  int folder() const { return folder_; }
  const char *name() const { return name_; }
  /// Whether closing a file here never reports a failed write.
  bool quiet() const { return opened_ && opened_->quiet; }
  /// The run's folder, where valid().
  Folder *run_folder() const { return opened_; }

private:
  int folder_;
  Folder *opened_;
  const char *name_;
};

// The whole text of the link `name` in `folder`, however long: the size
// that lstat gives is not its length for every link (those in /proc, say).
bool read_link(int folder, const char *name, std::string &text) {
  text.assign(256, '\0');
  for (;;) {
    ssize_t size = ::readlinkat(folder, name, text.data(), text.size());
    if (size < 0)
      return false;
    if (static_cast<size_t>(size) < text.size()) {
      text.resize(static_cast<size_t>(size));
      return true;
    }
    text.assign(text.size() * 2, '\0');
  }
}

// The path of the file that `fd` holds open, as the kernel names it, with
// that file's attributes in `st`; false when that path cannot be used, or
// names a link (one that a link into /proc/self/fd led to).
bool read_back(int fd, struct stat &st, std::string &path) {
  // Its attributes after its path: a file removed before either call then
  // shows no names left.
  return read_link(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), path) &&
         ::fstat(fd, &st) == 0 && names_opened_file(path, st.st_nlink) && !S_ISLNK(st.st_mode);
}

PosixFileSystem::FileId id_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether `at` names the file `id` itself, not a link to it.
bool still(const Place &at, const PosixFileSystem::FileId &id) {
  struct stat st;
  return ::fstatat(at.folder(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) == id;
}

// `link` taken from the folder of `path`, as the kernel takes a link's text.
std::string beside(const std::string &path, const std::string &link) {
  if (link.front() == '/')
    return link;
  std::string joined(system_folder(path, posix_rules));
  if (!joined.empty() && joined.back() != '/')
    joined += '/';
  return joined + link;
}

} // namespace

bool names_opened_file(std::string_view path, std::uint64_t links) {
  return links > 0 && !path.empty() && path.front() == '/' && path.size() < PATH_MAX &&
         !path.ends_with(" (deleted)");
}

PosixFileSystem::Status PosixFileSystem::look(const std::string &path, Look &found) {
  found.target = path;
  struct stat st;
  // Each round follows one link's text: more than the kernel's limit of
  // rounds only where links change meanwhile, or lead back to themselves
  // through /proc.
  for (int links = 0;; ++links) {
    Place at(found.target, folders_);
    if (!at.valid() || ::fstatat(at.folder(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return failure(errno);
      found.kind = Look::missing;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      if (links == link_limit)
        return failure(ELOOP);
      // The bytes go to the file that the link names; the link stays. The
      // kernel follows it as any program's open, under the machine's rules:
      // its link limit, and its setting for links in sticky folders.
      Descriptor file(::openat(at.folder(), at.name(), O_PATH | O_CLOEXEC));
      if (!file.valid() && errno != ENOENT)
        return failure(errno);
      std::string opened;
      // The kernel names a file by its path in the mounts it lies in: one
      // reached through another process's (/proc/PID/root, say) may have a
      // name that here is another file's, or none's.
      if (!file.valid() || !read_back(file.get(), st, opened) ||
          !still(Place(opened, folders_), id_of(st))) {
        // A link to a file not there yet (which is made where the link
        // points), or a file the kernel cannot name: the link's text leads
        // on, now that the kernel has let it be followed.
        std::string text;
        if (!read_link(at.folder(), at.name(), text))
          return failure(errno);
        if (text.empty())
          return failure(ENOENT);
        found.target = beside(found.target, text);
        continue;
      }
      found.target = std::move(opened);
    }
    found.kind = S_ISREG(st.st_mode)   ? Look::regular
                 : S_ISDIR(st.st_mode) ? Look::folder
                                       : Look::other;
    break;
  }
  found.name_at = system_name_at(found.target, posix_rules);
  if (found.kind != Look::missing) {
    found.size = static_cast<std::uint64_t>(st.st_size);
    found.mode = st.st_mode & 07777;
    found.owner = st.st_uid;
    found.group = st.st_gid;
  }
  return {};
}

PosixFileSystem::Status PosixFileSystem::create(const std::string &path, const Look *like,
                                                Handle &file, FileId &id) {
  Place at(path, folders_);
  if (!at.valid())
    return failure(errno);
  // A temporary is made while the run holds its folder (see Folder), where
  // that lock is the machine's: on the local file systems whose closing
  // cannot fail. Elsewhere (a network one may keep a folder's lock on this
  // machine alone) each temporary is locked by itself.
  Folder *folder = like && at.quiet() ? at.run_folder() : nullptr;
  const bool shared = folder && folder->share();
  // A successor gets the old file's permission bits at once, as far as the
  // umask lets them; carry_over() mends the rest.
  const unsigned requested = like ? like->mode & 0777 : 0666;
  int fd = ::openat(at.folder(), at.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    requested);
  if (fd < 0)
    return failure(errno);
  file = fd;
  id = {};
  if (shared) {
    // Asked once per folder: its owner and group are the same for every file
    // made there, and so are the bits that the umask or a default ACL takes
    // away. So a file asked for with the bits that the first one got has
    // just these; any other is given its bits by carry_over().
    struct stat st;
    if (!folder->made && ::fstat(fd, &st) == 0)
      folder->made = RunFolders::Made{st.st_mode & 07777, st.st_uid, st.st_gid};
    created_ = folder->made
                   ? Created{fd, folder->made->mode, folder->made->owner, folder->made->group, true}
                   : Created{fd, ~0u, ~0u, ~0u, true};
    return {};
  }
  if (like)
    created_ = {fd, ~0u, ~0u, ~0u, false}; // asked with its lock
  // A new file is removed by name only when closing it fails; a failed
  // write asks discard(), which still has the descriptor. A temporary's
  // identity comes with its lock.
  if (!like && !at.quiet()) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Status status = failure(errno);
      ::close(fd);
      ::unlinkat(at.folder(), at.name(), 0);
      return status;
    }
    id = id_of(st);
  }
  return {};
}

PosixFileSystem::Status PosixFileSystem::open_in_place(const std::string &path, Handle &file) {
  Place at(path, folders_);
  if (!at.valid())
    return failure(errno);
  // A pipe with no reader fails at once instead of blocking. Nothing is cut
  // short on opening: a regular file or a link may have taken the device's
  // place since the look, and those are replaced, never written in place.
  int fd = ::openat(at.folder(), at.name(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP ? Status{Status::changed, system_error_text(ELOOP)} : failure(errno);
  // It stays so: a write that fills it waits in poll(), which an interrupt
  // can end (see write_all_to).
  struct stat st;
  bool seen = ::fstat(fd, &st) == 0;
  if (!seen || S_ISREG(st.st_mode)) {
    Status status = seen ? Status{Status::changed, "A file took its place"} : failure(errno);
    ::close(fd);
    return status;
  }
  file = fd;
  return {};
}

PosixFileSystem::Status PosixFileSystem::write_all(Handle file, std::string_view bytes) {
  if (!write_all_to(static_cast<int>(file), bytes, interrupts_))
    return failure(errno);
  return {};
}

PosixFileSystem::Status PosixFileSystem::close(Handle file) {
  if (file == closes_at_unlock_)
    return {};
  if (::close(static_cast<int>(file)) != 0)
    return failure(errno);
  return {};
}

bool PosixFileSystem::holds(const std::string &path, std::string_view bytes) {
  Place at(path, folders_);
  if (!at.valid())
    return false;
  Descriptor old(::openat(at.folder(), at.name(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  return old.valid() && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         holds_exactly(old.get(), bytes);
}

PosixFileSystem::Status PosixFileSystem::carry_over(Handle file, const Look &from) {
  int fd = static_cast<int>(file);
  // What create() gave the file, so that only what differs is changed.
  Created now = created_.fd == fd ? created_ : Created{fd, ~0u, ~0u, ~0u, false};
  if (from.owner != now.owner || from.group != now.group) {
    // Only a privileged process may give a file away; a member of the old
    // group may still give it that group. Elsewhere the file stays this
    // user's, as the system wants.
    if (::fchown(fd, from.owner, from.group) != 0 && from.group != gid_)
      (void)::fchown(fd, static_cast<uid_t>(-1), from.group);
  }
  // Last: giving a file away clears set-id bits, which create() never gives,
  // and the umask may have taken others.
  if (from.mode != now.mode && ::fchmod(fd, from.mode) != 0)
    return failure(errno);
  return {};
}

PosixFileSystem::Status PosixFileSystem::lock(const std::string &path, Handle file, FileId &id,
                                              Handle &lock) {
  int fd = static_cast<int>(file);
  // The run held the folder shared before it made the temporary: no other
  // run removes it meanwhile, and it needs no lock of its own. Its identity
  // is asked only should it have to go again (discard).
  if (created_.fd == fd && created_.shared)
    return keep_until_rename(path, fd, lock);
  int locked = ::flock(fd, LOCK_EX | LOCK_NB);
  int error = errno;
  struct stat st;
  bool seen = ::fstat(fd, &st) == 0;
  if (seen) {
    id = id_of(st);
    created_ = {fd, st.st_mode & 07777, st.st_uid, st.st_gid, false};
  }
  if (locked != 0 && error != EWOULDBLOCK && error != ENOLCK && error != EOPNOTSUPP &&
      error != EINVAL)
    return failure(error);
  // Held by another run that judges it a leftover, or removed by one before
  // the lock: that run removes it. Only this run renames its temporary, so
  // one still linked is still at its name.
  if ((locked != 0 && error == EWOULDBLOCK) || !seen || st.st_nlink == 0)
    return {Status::changed, "Taken for a leftover by another run"};
  return keep_until_rename(path, fd, lock);
}

PosixFileSystem::Status PosixFileSystem::keep_until_rename(const std::string &path, int fd,
                                                           Handle &lock) {
  // The temporary stays open until the rename, its lock with it, if any.
  // Where closing cannot fail, the written descriptor itself is closed after
  // the rename; elsewhere the close comes first, as it may report a failed
  // write, and a duplicate stays open past it.
  if (Place(path, folders_).quiet()) {
    closes_at_unlock_ = fd;
    lock = fd;
    return {};
  }
  int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0)
    return failure(errno);
  lock = held;
  return {};
}

void PosixFileSystem::unlock(Handle lock) {
  if (lock == closes_at_unlock_)
    closes_at_unlock_ = -1;
  ::close(static_cast<int>(lock));
}

PosixFileSystem::Status PosixFileSystem::rename_over(const std::string &from, Handle,
                                                     const std::string &to) {
  Place at(to, folders_);
  const char *temporary = from.c_str() + system_name_at(from, posix_rules);
  if (!at.valid())
    return failure(errno);
  if (::renameat(at.folder(), temporary, at.folder(), at.name()) != 0) {
    // Gone: taken for a leftover by a run that does not know the folder's
    // hold (one that may not read the folder); another temporary is made.
    if (errno == ENOENT)
      return {Status::changed, system_error_text(ENOENT)};
    return failure(errno);
  }
  return {};
}

void PosixFileSystem::remove(const std::string &path, const FileId &id) {
  if (id == FileId{})
    return;
  Place at(path, folders_);
  if (at.valid() && still(at, id))
    ::unlinkat(at.folder(), at.name(), 0);
}

void PosixFileSystem::discard(const std::string &path, Handle file, const FileId &id) {
  FileId created = id;
  struct stat st;
  if (created == FileId{} && ::fstat(static_cast<int>(file), &st) == 0)
    created = id_of(st);
  if (file == closes_at_unlock_)
    closes_at_unlock_ = -1;
  close(file);
  remove(path, created);
}

void PosixFileSystem::remove_leftover(const std::string &path) {
  Place at(path, folders_);
  if (!at.valid())
    return;
  // On a local file system a live temporary may have no lock of its own:
  // only a run that holds the folder alone knows that none there is alive,
  // and one that cannot hold it (one that may not read it) leaves them all.
  Folder *folder = at.run_folder();
  const bool held = folder->quiet;
  if (held && !folder->hold_alone())
    return;
  {
    Descriptor leftover(::openat(at.folder(), at.name(),
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    // Only a regular file that no run holds, by the folder or by a lock of
    // its own: the run that wrote it is gone, whichever PID namespace or
    // machine it ran in, as far as locks reach.
    if (leftover.valid() && ::fstat(leftover.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(leftover.get(), LOCK_SH | LOCK_NB) == 0 && still(at, id_of(st)))
      ::unlinkat(at.folder(), at.name(), 0);
  }
  if (held)
    folder->hold = ::flock(folder->fd, LOCK_SH | LOCK_NB) == 0 ? Folder::shared : Folder::none;
}

void PosixFileSystem::list(const std::string &folder,
                           const std::function<void(std::string_view name)> &each) {
  // The run's folder itself, not what its path names by now.
  const std::string itself = folder + ".";
  Place at(itself, folders_);
  int fd = at.valid() ? ::openat(at.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0)
      ::close(fd);
    return;
  }
  while (const struct dirent *entry = ::readdir(dir))
    each(entry->d_name);
  ::closedir(dir);
}

std::uint64_t PosixFileSystem::process_id() { return static_cast<std::uint64_t>(pid_); }

std::string PosixFileSystem::full_path(std::string_view path) {
  std::string current;
  if (path.empty() || path.front() != '/') {
    // Past PATH_MAX as well: glibc then walks up the folders itself.
    if (char *cwd = ::getcwd(nullptr, 0)) {
      current = cwd;
      std::free(cwd);
    }
  }
  return posix_full_path(path, current);
}

std::string argument_path(const std::string &argument) {
  // "a.t3d" alone would have an empty folder part, which the rules take for
  // the root; the current folder is meant.
  if (argument.find('/') == std::string::npos)
    return "./" + argument;
  return argument;
}

} // namespace kolvex
