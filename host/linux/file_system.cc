#include "host/linux/file_system.h"

#include "core/language.h"
#include "core/path.h"
#include "host/host.h"
#include "host/linux/closer.h"
#include "host/linux/folders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <list>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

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
  int release() { return std::exchange(fd_, -1); }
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

// How long a read waits at a time before it looks whether it was cancelled.
constexpr int cancel_check_ms = 20;

// Waits until `fd` can be read (or its writer went), for `wait_ms` at most,
// or for ever when negative: false when the time ran out. A cancel stops the
// wait within a moment and throws.
bool await_input(int fd, int wait_ms, const Cancel &cancel) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (cancel.requested())
      throw Cancelled();
    int slice = cancel_check_ms;
    if (wait_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      slice = std::min<int>(slice, static_cast<int>(left.count()));
    }
    struct pollfd watched = {fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, slice);
    // A failed poll is left for the read to report.
    if (ready > 0 || (ready < 0 && errno != EINTR))
      return true;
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
// (EFBIG past `read_limit`). A pipe or device open without blocking is
// waited for; a cancel stops the read between two reads and throws.
int read_to_end(int fd, std::string &bytes, const Cancel &cancel) {
  char buffer[65536];
  for (;;) {
    if (cancel.requested())
      throw Cancelled();
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && errno == EAGAIN) {
      await_input(fd, -1, cancel);
      continue;
    }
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
  if (int error = read_to_end(0, bytes, Cancel()))
    throw open_error("standard input", system_error_text(error));
  return bytes;
}

std::string LinuxDisk::read(const std::string &path, const Cancel &cancel) {
  // Not blocking in open: a pipe that nothing writes to would wait for ever.
  // Nor in reading: a pipe whose writer stays is waited for a moment at a
  // time, so that a cancel stops the read.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string bytes;
  struct stat st;
  int error = 0;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
    error = errno;
  else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > read_limit)
    error = EFBIG;
  else if (S_ISFIFO(st.st_mode) && !await_input(fd.get(), pipe_wait_ms_, cancel))
    throw open_error(full_path(path), no_writer_text(language()));
  else {
    // One byte more than the file's size finds its end in one read.
    bytes.reserve(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 0);
    error = read_to_end(fd.get(), bytes, cancel);
    if (error == 0)
      return bytes;
  }
  throw open_error(full_path(path), system_error_text(error));
}

size_t LinuxDisk::closer_share(std::uint64_t open_files) {
  constexpr std::uint64_t others = 64;
  return static_cast<size_t>(
      std::min<std::uint64_t>(open_files > others ? (open_files - others) / 8 : 0, 64));
}

size_t LinuxDisk::kept_folders(std::uint64_t open_files) {
  // The rest of the limit is for the files being written, and for whatever
  // else the program holds open.
  constexpr std::uint64_t others = 64;
  const std::uint64_t half = open_files > others ? (open_files - others) / 2 : 0;
  return static_cast<size_t>(std::clamp<std::uint64_t>(half, 32, 4096));
}

LinuxDisk::LinuxDisk(Language language, int pipe_wait_ms)
    : Disk(language), pipe_wait_ms_(pipe_wait_ms), gid_(::getegid()), pid_(::getpid()) {}

namespace {

Status failure(int error) {
  auto code = error == EEXIST         ? Status::exists
              : error == ENAMETOOLONG ? Status::too_long
                                      : Status::failed;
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

// A folder that a run's files go to, opened once by its path for the run
// and closed when the run and the last of its files there are done.
//
// On a local file system, whose locks every process of the machine sees
// (`quiet`: one that never reports a failed write at close), a run holds
// the folders it makes temporaries in shared, from before it makes the
// first until it ends, and removes a leftover there only while it holds
// the folder alone; anywhere, only one that is not locked by itself. So
// no run removes another's live temporary, and one made in a held folder
// needs no lock of its own.
//
// A look's Found shares it, so that the verbs on what was found work in it.
struct Folder final : Found::Held {
  enum Hold { none, shared, alone, unlockable };
  // The attributes that the system gave the first temporary made here.
  struct Made {
    unsigned mode, owner, group;
  };
  std::string path;
  int fd = -1;
  bool quiet = false;
  Hold hold = none;
  std::optional<Made> made;
  // This run's temporaries here that are alive, which a leftover's name
  // cannot tell from one left behind: a writer of a pool has several.
  std::atomic<int> alive{0};

  Folder() = default;
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  ~Folder() override;

  // Holds the folder shared, unless another run holds it alone for a
  // moment or the folder cannot be locked; never waits.
  bool share();
  // Holds the folder alone, if no other run holds it; never waits.
  // The shared hold is lost when this fails.
  bool hold_alone();
};

Folder::~Folder() {
  if (fd >= 0)
    ::close(fd);
}

bool Folder::share() {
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

bool Folder::hold_alone() {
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

// The soft limit of open files now.
std::uint64_t open_file_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  return limit.rlim_cur;
}

// The folders of one run, each opened once by its path; when more than its
// share of `kept` among the `runs` alive are open, the one unused longest is
// let go.
class RunFolders {
public:
  RunFolders(size_t kept, const std::atomic<size_t> &runs) : kept_(kept), runs_(runs) {}

  // The folder `path` names, opened now unless the run has it already; null,
  // with errno set, when it cannot be opened.
  std::shared_ptr<Folder> open(std::string_view path) {
    // Files come folder by folder, or round the folders in turn: the last
    // one used, then any the run keeps.
    if (!used_.empty() && used_.front()->path == path)
      return used_.front();
    if (auto kept = by_path_.find(path); kept != by_path_.end()) {
      used_.splice(used_.begin(), used_, kept->second);
      return used_.front();
    }
    // Open for reading, as a lock needs; a folder that may only be searched
    // cannot be locked, and its temporaries are locked one by one instead.
    const std::string name(path);
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
      fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return nullptr;
    const size_t share = std::max<size_t>(kept_ / std::max<size_t>(runs_.load(), 1), 1);
    while (!used_.empty() && used_.size() >= share) {
      by_path_.erase(used_.back()->path);
      used_.pop_back();
    }
    auto folder = std::make_shared<Folder>();
    folder->path = name;
    folder->fd = fd;
    folder->quiet = closes_quietly(fd);
    used_.push_front(folder);
    // The key views the folder's own path, which lives as long as the entry.
    by_path_.emplace(folder->path, used_.begin());
    return folder;
  }

private:
  using Used = std::list<std::shared_ptr<Folder>>;
  size_t kept_;
  const std::atomic<size_t> &runs_;
  Used used_; // the last used first
  std::unordered_map<std::string_view, Used::iterator> by_path_;
};

// A name in a folder, the folder opened as given: the kernel walks the path
// once, and every call below works inside what it found. The run keeps the
// folder open, so that its files go where the run began writing them.
struct Place {
  Place() = default;
  // The name is the end of `path`, which outlives the place.
  Place(const std::string &path, RunFolders &folders)
      : name(path.c_str() + system_name_at(path, posix_rules)) {
    std::string_view in = system_folder(path, posix_rules);
    folder = folders.open(in.empty() ? std::string_view(".") : in);
  }
  Place(std::string &&, RunFolders &) = delete;
  Place(std::shared_ptr<Folder> in, const char *named) : folder(std::move(in)), name(named) {}
  bool valid() const { return folder != nullptr; }
  int at() const { return folder->fd; }
  const char *named() const { return name; }
  // Whether closing a file here never reports a failed write.
  bool quiet() const { return folder && folder->quiet; }

  std::shared_ptr<Folder> folder;
  const char *name = "";
};

// A place that keeps its own name, for what outlives the path it came from.
struct Kept {
  Kept(std::shared_ptr<Folder> in, std::string_view named) : folder(std::move(in)), name(named) {}
  Place place() const { return {folder, name.c_str()}; }
  std::shared_ptr<Folder> folder;
  std::string name;
};

// What a look leaves for the verbs that act on what it found: the folder of
// its target, and the regular file itself where the look opened it, so that
// whether it holds the bytes already is read without a second open. That
// file is let go once read, unless it is to be replaced on a local file
// system: its successor then takes it (see Temporary::commit).
struct Sight final : Found::Held {
  explicit Sight(std::shared_ptr<Folder> in) : folder(std::move(in)) {}
  Sight(const Sight &) = delete;
  Sight &operator=(const Sight &) = delete;
  ~Sight() override { let_go(); }
  void let_go() const {
    if (file >= 0)
      ::close(std::exchange(file, -1));
  }
  std::shared_ptr<Folder> folder;
  mutable int file = -1;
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

// Which file an open descriptor is, to tell it from one put in its place.
// Empty ({}) where it was never asked: nothing is then removed by name.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId &other) const {
    return device == other.device && inode == other.inode;
  }
};

FileId id_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether `at` names the file `id` itself, not a link to it.
bool still(const Place &at, const FileId &id) {
  struct stat st;
  return at.valid() && ::fstatat(at.at(), at.named(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         id_of(st) == id;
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

namespace {

// Removes the file `fd` just made at `at`, which could not be finished, and
// closes it: through the descriptor, which tells which file it is when its
// id was never asked; one that another run put at the name meanwhile stays.
void discard(const Place &at, int fd, FileId id) {
  struct stat st;
  if (id == FileId{} && ::fstat(fd, &st) == 0)
    id = id_of(st);
  ::close(fd);
  if (!(id == FileId{}) && still(at, id))
    ::unlinkat(at.at(), at.named(), 0);
}

// A new file: removed again unless finished.
class NewFile final : public Output {
public:
  // `id` is asked only where closing may fail, when only the name is left.
  NewFile(const Place &at, int fd, FileId id, int interrupts)
      : at_(at.folder, at.name), fd_(fd), id_(id), interrupts_(interrupts) {}
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() override {
    const Place at = at_.place();
    if (fd_ >= 0)
      discard(at, fd_, id_);
    else if (!finished_ && !(id_ == FileId{}) && still(at, id_))
      ::unlinkat(at.at(), at.named(), 0);
  }

  Status write(std::string_view bytes) override {
    if (!write_all_to(fd_, bytes, interrupts_))
      return failure(errno);
    return {};
  }
  Status finish() override {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
      return failure(errno);
    finished_ = true;
    return {};
  }
  Status close_ahead() override {
    // Its identity, which alone tells it from a file another run may put at
    // its name, once the descriptor is gone.
    struct stat st;
    if (!at_.place().quiet() || (id_ == FileId{} && ::fstat(fd_, &st) != 0))
      return {Status::changed, system_error_text(EOPNOTSUPP)};
    if (id_ == FileId{})
      id_ = id_of(st);
    ::close(std::exchange(fd_, -1));
    return {};
  }

private:
  Kept at_;
  int fd_;
  FileId id_;
  int interrupts_;
  bool finished_ = false;
};

// A device or a pipe, written in place: only closed.
class InPlace final : public Output {
public:
  InPlace(int fd, int interrupts) : fd_(fd), interrupts_(interrupts) {}
  InPlace(const InPlace &) = delete;
  InPlace &operator=(const InPlace &) = delete;
  ~InPlace() override {
    if (fd_ >= 0)
      ::close(fd_);
  }

  Status write(std::string_view bytes) override {
    if (!write_all_to(fd_, bytes, interrupts_))
      return failure(errno);
    return {};
  }
  Status finish() override {
    if (::close(std::exchange(fd_, -1)) != 0)
      return failure(errno);
    return {};
  }

private:
  int fd_;
  int interrupts_;
};

// A temporary beside the file it replaces. It stays open until its rename,
// its lock with it, if it has one of its own: where closing cannot fail,
// the written descriptor itself is closed after the rename; elsewhere the
// close comes first, as it may report a failed write, and a duplicate stays
// open past it. Every way out but the rename, an exception too, removes it
// through that descriptor, which may be the only way left to tell which
// file it is.
class Temporary final : public Successor {
public:
  // `shared`: whether the run held the folder shared before it made the
  // temporary; `gid`: the run's group; `old`: the replaced file, open, or -1;
  // `closer`: the run's, which frees the replaced file once renamed over.
  Temporary(Kept at, const Found &replaced, int fd, int old, bool shared, unsigned gid,
            int interrupts, std::shared_ptr<Closer> closer)
      : at_(std::move(at)), target_(std::string_view(replaced.target).substr(replaced.name_at)),
        fd_(fd), old_(old), mode_(replaced.mode), owner_(replaced.owner), group_(replaced.group),
        shared_(shared), gid_(gid), interrupts_(interrupts), closer_(std::move(closer)) {
    ++at_.folder->alive;
  }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;
  ~Temporary() override {
    if (old_ >= 0) // still linked: closing it frees nothing
      ::close(old_);
    if (committed_)
      return;
    --at_.folder->alive;
    if (exchanged_) {
      // The replaced file is under the temporary's name: removed once the
      // save stands, else put back over the successor.
      const int in = at_.folder->fd;
      if (kept_)
        ::unlinkat(in, at_.name.c_str(), 0);
      else
        ::renameat(in, at_.name.c_str(), in, target_.c_str());
      return;
    }
    // The written descriptor goes first where a duplicate holds the file.
    if (held_ >= 0 && fd_ >= 0 && fd_ != held_)
      ::close(fd_);
    if (int open = held_ >= 0 ? held_ : fd_; open >= 0)
      discard(at_.place(), open, id_);
  }

  Status hold() override {
    // What the system gave the file, so that only what differs is changed;
    // ~0 where unknown, so that all is given again.
    Folder::Made now{~0u, ~0u, ~0u};
    Folder &folder = *at_.folder;
    if (shared_) {
      // The run held the folder shared before it made the temporary: no
      // other run removes it meanwhile, and it needs no lock of its own. Its
      // identity is asked only should it have to go again. Its attributes
      // are asked once per folder: its owner and group are the same for
      // every file made there, and so are the bits that the umask or a
      // default ACL takes away. So a file asked for with the bits that the
      // first one got has just these; any other is given its bits below.
      struct stat st;
      if (!folder.made && ::fstat(fd_, &st) == 0)
        folder.made = Folder::Made{st.st_mode & 07777, st.st_uid, st.st_gid};
      if (folder.made)
        now = *folder.made;
    } else {
      int locked = ::flock(fd_, LOCK_EX | LOCK_NB);
      int error = errno;
      struct stat st;
      bool seen = ::fstat(fd_, &st) == 0;
      if (seen) {
        id_ = id_of(st);
        now = {st.st_mode & 07777, st.st_uid, st.st_gid};
      }
      if (locked != 0 && error != EWOULDBLOCK && error != ENOLCK && error != EOPNOTSUPP &&
          error != EINVAL)
        return failure(error);
      // Held by another run that judges it a leftover, or removed by one
      // before the lock: that run removes it. Only this run renames its
      // temporary, so one still linked is still at its name.
      if ((locked != 0 && error == EWOULDBLOCK) || !seen || st.st_nlink == 0)
        return {Status::changed, "Taken for a leftover by another run"};
    }
    // It stays open until the rename, as the lock's descriptor.
    if (folder.quiet) {
      held_ = fd_;
    } else if ((held_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)) < 0) {
      return failure(errno);
    }
    return carry_over(now);
  }

  Status write(std::string_view bytes) override {
    if (!write_all_to(fd_, bytes, interrupts_))
      return failure(errno);
    return {};
  }
  Status finish() override {
    if (fd_ == held_) // closed after the rename, where that cannot fail
      return {};
    if (::close(std::exchange(fd_, -1)) != 0)
      return failure(errno);
    return {};
  }
  Status commit() override {
    const int in = at_.folder->fd;
    // Renaming over a file frees it, where that was its last name, unless it
    // is open: held so, it is freed on the closer's thread instead, and the
    // renames wait for nothing but the folder. Not on a network file system,
    // which keeps a file that is renamed over while open under a name of
    // its own.
    if (old_ < 0 && at_.folder->quiet)
      old_ = ::openat(in, target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::renameat(in, at_.name.c_str(), in, target_.c_str()) != 0) {
      // Gone: taken for a leftover by a run that does not know the folder's
      // hold (one that may not read the folder); another temporary is made.
      if (errno == ENOENT)
        return {Status::changed, system_error_text(ENOENT)};
      return failure(errno);
    }
    committed_ = true;
    --at_.folder->alive;
    if (fd_ == held_)
      fd_ = -1;
    ::close(std::exchange(held_, -1));
    if (old_ >= 0)
      closer_->close(std::exchange(old_, -1));
    return {};
  }
  Status exchange() override {
    // The replaced file stays linked either way (or is let go by a writer),
    // and one waiting for its rename holds no more than the temporary.
    if (old_ >= 0)
      ::close(std::exchange(old_, -1));
    // Only in a folder that the run holds: no other run takes the replaced
    // file, under a temporary's name, for a leftover meanwhile.
    if (!shared_ || fd_ != held_)
      return {Status::changed, system_error_text(EOPNOTSUPP)};
    const int in = at_.folder->fd;
    if (::renameat2(in, at_.name.c_str(), in, target_.c_str(), RENAME_EXCHANGE) != 0) {
      // A system without the step, or a file gone from either name.
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOENT)
        return {Status::changed, system_error_text(errno)};
      return failure(errno);
    }
    // A rename refuses a folder that took the file's place: put it back.
    struct stat st;
    if (::fstatat(in, at_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
      ::renameat2(in, at_.name.c_str(), in, target_.c_str(), RENAME_EXCHANGE);
      return {Status::changed, system_error_text(EISDIR)};
    }
    exchanged_ = true;
    ::close(std::exchange(held_, -1));
    fd_ = -1;
    return {};
  }
  void keep() override { kept_ = true; }

private:
  // Gives the temporary, made as `now` says, the attributes of the file it
  // replaces, as far as the system allows.
  Status carry_over(const Folder::Made &now) {
    if (owner_ != now.owner || group_ != now.group) {
      // Only a privileged process may give a file away; a member of the old
      // group may still give it that group. Elsewhere the file stays this
      // user's, as the system wants.
      if (::fchown(fd_, owner_, group_) != 0 && group_ != gid_)
        (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    // Last: giving a file away clears set-id bits, which the temporary
    // never has, and the umask may have taken others.
    if (mode_ != now.mode && ::fchmod(fd_, mode_) != 0)
      return failure(errno);
    return {};
  }

  Kept at_;
  std::string target_; // the name of the file it replaces, in the same folder
  int fd_;
  int held_ = -1;
  int old_; // the file it replaces, where open
  FileId id_;
  unsigned mode_, owner_, group_; // of the file it replaces
  bool shared_;
  unsigned gid_;
  int interrupts_;
  std::shared_ptr<Closer> closer_;
  bool committed_ = false, exchanged_ = false, kept_ = false;
};

} // namespace

// The run: the folders it keeps open, and what its verbs find there.
class LinuxRun final : public DiskRun {
public:
  explicit LinuxRun(LinuxDisk &disk)
      : DiskRun(disk, static_cast<std::uint64_t>(disk.pid_)), linux_(disk),
        folders_(LinuxDisk::kept_folders(open_file_limit()), (++disk.runs_, disk.runs_)),
        closer_(disk.closer()) {}
  ~LinuxRun() override {
    closer_->drain();
    --linux_.runs_;
  }

  Status look(const std::string &path, Found &found, bool to_read) override;
  bool holds(Found &found, std::string_view bytes) override;
  Status create_new(const std::string &path, std::unique_ptr<Output> &file) override;
  Status open_in_place(const Found &found, std::unique_ptr<Output> &file) override;
  Status successor(const Found &found, std::string_view name,
                   std::unique_ptr<Successor> &file) override;
  void list(const Found &found, const std::function<void(std::string_view name)> &each) override;
  void remove_leftover(const Found &found, std::string_view name) override;

private:
  // Where the look at `found` ended: the place of its target; none (with
  // errno set) for a Found that no look of a run of this disk filled.
  static Place place_of(const Found &found) {
    const Sight *sight = sight_of(found);
    if (!sight)
      errno = EBADF;
    return {sight ? sight->folder : nullptr, found.target.c_str() + found.name_at};
  }
  static const Sight *sight_of(const Found &found) {
    return static_cast<const Sight *>(found.held.get());
  }
  // The file a look opened, should it still be open: what is made beside it
  // needs it no more.
  static void let_go(const Found &found) {
    if (const Sight *sight = sight_of(found))
      sight->let_go();
  }

  LinuxDisk &linux_;
  RunFolders folders_;
  std::shared_ptr<Closer> closer_;
  std::vector<char> names_; // a folder's names, as list() reads them
};

// Grows the program's table of descriptors to hold `count`. The kernel grows
// it as files are opened, but in a program of several threads (a pool's
// writers, the closer) each time only once every processor has let go of
// the old table: about 10 ms on a virtual machine, every time the files
// open pass a power of two. Grown before a run starts threads, it waits
// for none.
void grow_descriptor_table(std::uint64_t count) {
  if (count < 2 || count > INT_MAX)
    return;
  Descriptor probe(::open("/", O_PATH | O_CLOEXEC));
  if (probe.valid())
    Descriptor high(::fcntl(probe.get(), F_DUPFD_CLOEXEC, static_cast<int>(count - 1)));
}

std::unique_ptr<DiskRun> LinuxDisk::run() {
  grow_descriptor_table(std::min(open_file_limit(), open_files_for_most_folders));
  return std::make_unique<LinuxRun>(*this);
}

std::shared_ptr<Closer> LinuxDisk::closer() {
  std::lock_guard lock(closer_mutex_);
  std::shared_ptr<Closer> alive = closer_.lock();
  if (!alive)
    closer_ = alive = std::make_shared<Closer>(closer_share(open_file_limit()));
  return alive;
}

Status LinuxRun::look(const std::string &path, Found &found, bool to_read) {
  found.target = path;
  struct stat st;
  auto sight = std::make_shared<Sight>(nullptr);
  Place at(path, folders_);
  // A file likely to be read is opened first, for reading, as reading it
  // would: its descriptor tells all that a look by its name would, in one
  // call fewer. (Where files change size an open and a close cost more than
  // the look, so the policy says when.) The open never waits for a pipe's
  // writer, never makes a terminal the controlling one, and follows no link:
  // those are followed below, as the machine's rules let an open follow
  // them. Anything but a regular file is closed at once, unread: a pipe
  // still held open for reading here would never lack a reader.
  enum { unknown, seen, gone } first = unknown;
  if (at.valid() && to_read) {
    Descriptor file(
        ::openat(at.at(), at.named(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (file.valid() && ::fstat(file.get(), &st) == 0)
      first = seen;
    else if (!file.valid() && errno == ENOENT)
      first = gone;
    if (first == seen && S_ISREG(st.st_mode))
      sight->file = file.release();
  }
  // A link, or what cannot be opened so (a socket, a file that may not be
  // read): looked at by its name. Each round follows one link's text: more
  // than the kernel's limit of rounds only where links change meanwhile, or
  // lead back to themselves through /proc.
  for (int links = 0; first == unknown; ++links) {
    if (links > 0)
      at = Place(found.target, folders_);
    if (!at.valid() || ::fstatat(at.at(), at.named(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return failure(errno);
      first = gone;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      if (links == link_limit)
        return failure(ELOOP);
      // The bytes go to the file that the link names; the link stays. The
      // kernel follows it as any program's open, under the machine's rules:
      // its link limit, and its setting for links in sticky folders.
      Descriptor file(::openat(at.at(), at.named(), O_PATH | O_CLOEXEC));
      if (!file.valid() && errno != ENOENT)
        return failure(errno);
      std::string opened;
      // The kernel names a file by its path in the mounts it lies in: one
      // reached through another process's (/proc/PID/root, say) may have a
      // name that here is another file's, or none's.
      Place reached;
      if (!file.valid() || !read_back(file.get(), st, opened) ||
          !still(reached = Place(opened, folders_), id_of(st))) {
        // A link to a file not there yet (which is made where the link
        // points), or a file the kernel cannot name: the link's text leads
        // on, now that the kernel has let it be followed.
        std::string text;
        if (!read_link(at.at(), at.named(), text))
          return failure(errno);
        if (text.empty())
          return failure(ENOENT);
        found.target = beside(found.target, text);
        continue;
      }
      found.target = std::move(opened);
      at.folder = std::move(reached.folder); // its name is gone with `opened`
    }
    first = seen;
  }
  found.name_at = system_name_at(found.target, posix_rules);
  if (first == gone) {
    found.kind = Found::missing;
  } else {
    found.kind = S_ISREG(st.st_mode)   ? Found::regular
                 : S_ISDIR(st.st_mode) ? Found::folder
                                       : Found::other;
    found.size = static_cast<std::uint64_t>(st.st_size);
    found.mode = st.st_mode & 07777;
    found.owner = st.st_uid;
    found.group = st.st_gid;
  }
  sight->folder = std::move(at.folder);
  found.held = std::move(sight);
  return {};
}

bool LinuxRun::holds(Found &found, std::string_view bytes) {
  if (const Sight *sight = sight_of(found); sight && sight->file >= 0) {
    bool same = holds_exactly(sight->file, bytes);
    // A file to replace stays open for its successor (see successor()).
    if (same || !sight->folder || !sight->folder->quiet)
      sight->let_go();
    return same;
  }
  const Place &at = place_of(found);
  if (!at.valid())
    return false;
  Descriptor old(::openat(at.at(), at.named(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  return old.valid() && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         holds_exactly(old.get(), bytes);
}

Status LinuxRun::create_new(const std::string &path, std::unique_ptr<Output> &file) {
  Place at(path, folders_);
  if (!at.valid())
    return failure(errno);
  int fd =
      ::openat(at.at(), at.named(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    return failure(errno);
  // A new file is removed by name only when closing it fails, which a local
  // file system never reports; a failed write still has the descriptor.
  FileId id;
  if (!at.quiet()) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Status status = failure(errno);
      ::close(fd);
      ::unlinkat(at.at(), at.named(), 0);
      return status;
    }
    id = id_of(st);
  }
  file = std::make_unique<NewFile>(std::move(at), fd, id, linux_.interrupts_);
  return {};
}

Status LinuxRun::open_in_place(const Found &found, std::unique_ptr<Output> &file) {
  let_go(found);
  const Place &at = place_of(found);
  if (!at.valid())
    return failure(errno);
  // A pipe with no reader fails at once instead of blocking. Nothing is cut
  // short on opening: a regular file or a link may have taken the device's
  // place since the look, and those are replaced, never written in place.
  int fd = ::openat(at.at(), at.named(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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
  file = std::make_unique<InPlace>(fd, linux_.interrupts_);
  return {};
}

Status LinuxRun::successor(const Found &found, std::string_view name,
                           std::unique_ptr<Successor> &file) {
  // The file that a look opened to read is the one replaced: the successor
  // holds it, so that the rename need not free it (see Temporary::commit).
  const Sight *sight = sight_of(found);
  Descriptor old(sight && sight->folder && sight->folder->quiet ? std::exchange(sight->file, -1)
                                                                : -1);
  let_go(found);
  const Place &beside = place_of(found);
  if (!beside.valid())
    return failure(errno);
  Kept at(beside.folder, name);
  // A temporary is made while the run holds its folder (see Folder), where
  // that lock is the machine's: on the local file systems whose closing
  // cannot fail. Elsewhere (a network one may keep a folder's lock on this
  // machine alone) each temporary is locked by itself.
  const bool shared = at.folder->quiet && at.folder->share();
  // A successor gets the old file's permission bits at once, as far as the
  // umask lets them; hold() mends the rest.
  int fd = ::openat(at.folder->fd, at.name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, found.mode & 0777);
  if (fd < 0)
    return failure(errno);
  file = std::make_unique<Temporary>(std::move(at), found, fd, old.release(), shared, linux_.gid_,
                                     linux_.interrupts_, closer_);
  return {};
}

void LinuxRun::list(const Found &found, const std::function<void(std::string_view name)> &each) {
  // The run's folder itself, not what its path names by now, read through
  // the descriptor the run holds (the calls that name files in it ignore
  // where a listing is), from the start. One that may only be searched
  // cannot be read.
  const Place &at = place_of(found);
  if (!at.valid() || ::lseek(at.at(), 0, SEEK_SET) != 0)
    return;
  names_.resize(32 * 1024);
  read_names(at.at(), names_, [&](const char *name, unsigned char) { each(name); });
}

void LinuxRun::remove_leftover(const Found &found, std::string_view name) {
  const Place &beside = place_of(found);
  if (!beside.valid())
    return;
  Folder &folder = *beside.folder;
  const std::string leftover_name(name);
  // On a local file system a live temporary may have no lock of its own:
  // only a run that holds the folder alone knows that none there is alive,
  // and one that cannot hold it (one that may not read it) leaves them all.
  const bool held = folder.quiet;
  if (held && (folder.alive > 0 || !folder.hold_alone()))
    return;
  {
    Descriptor leftover(::openat(folder.fd, leftover_name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    const Place at(beside.folder, leftover_name.c_str());
    // Only a regular file that no run holds, by the folder or by a lock of
    // its own: the run that wrote it is gone, whichever PID namespace or
    // machine it ran in, as far as locks reach.
    if (leftover.valid() && ::fstat(leftover.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(leftover.get(), LOCK_SH | LOCK_NB) == 0 && still(at, id_of(st)))
      ::unlinkat(folder.fd, leftover_name.c_str(), 0);
  }
  if (held)
    folder.hold = ::flock(folder.fd, LOCK_SH | LOCK_NB) == 0 ? Folder::shared : Folder::none;
}

size_t LinuxDisk::writers(const std::string &path) {
  const std::string_view in = system_folder(path, posix_rules);
  Descriptor folder(
      ::open(in.empty() ? "." : std::string(in).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statfs fs;
  if (!folder.valid() || ::fstatfs(folder.get(), &fs) != 0)
    return 1;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case 0xEF53:     // ext2, ext3, ext4
  case 0x01021994: // tmpfs
  case 0x58465342: // XFS
  case 0x9123683E: // btrfs
    break;
  default: // a network or a removable one may gain nothing, or lose
    return 1;
  }
  // What the writers make ahead stays open until it is completed: under a
  // low limit of open files, fewer writers, so that the folders the runs
  // keep, those files and the replaced files waiting to be closed stay
  // within what the limit leaves.
  const std::uint64_t limit = open_file_limit();
  const size_t room = (kept_folders(limit) - closer_share(limit)) / files_ahead_per_writer;
  return std::clamp<size_t>(room, 1, writers_by_processors());
}

std::string LinuxDisk::folder_identity(const std::string &path) {
  const std::string_view in = system_folder(path, posix_rules);
  struct stat st;
  if (::stat(in.empty() ? "." : std::string(in).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string LinuxDisk::full_path(std::string_view path) {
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
