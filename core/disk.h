// The seam through which the core reads list files and writes include files:
// a disk, the runs of saves on it, and the objects that a run's verbs give,
// each of which owns what the host opened for it and ends by keeping it or
// letting it go.
#pragma once

#include "core/cancel.h"
#include "core/error.h"
#include "core/language.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvex {

/// How a verb ended: `ok`, or a failure with the system's text. The policy
/// acts on `exists`, `too_long` and `changed`; any other failure is `failed`.
struct Status {
  enum Code {
    ok,
    exists,   // a file has the name
    too_long, // the name is too long for the folder
    changed,  // what is there is no longer what was looked at or made
    failed,
  } code = ok;
  std::string text;
};

/// How many symbolic links in a row a look follows, as Linux does, where it
/// reads their text itself rather than letting the system follow them.
inline constexpr int link_limit = 40;

/// What a path names once symbolic links are followed, as a run saw it.
struct Found {
  enum Kind { missing, regular, folder, other } kind = missing;
  std::string target;     // the path reached after following links
  size_t name_at = 0;     // where the target's name starts
  std::uint64_t size = 0; // of a regular file
  // The host's attributes to carry over to a successor: on Linux the
  // permission bits, owner and group; on Windows the file attributes.
  std::uint32_t mode = 0, owner = 0, group = 0;

  /// What the host opened to look (the target's folder, the file itself),
  /// kept for the verbs that act on what was found, which take a Found that
  /// a look of a run of the same disk filled; let go with the Found, and
  /// with the run for what the run keeps as well.
  struct Held {
    virtual ~Held() = default;
  };
  std::shared_ptr<Held> held;
};

/// Bytes on their way to a file: a new file, removed again unless finished,
/// or a device or pipe, written in place, which is only closed.
class Output {
public:
  virtual ~Output() = default;
  /// Writes all of `bytes`.
  virtual Status write(std::string_view bytes) = 0;
  /// Closes the file, which keeps it; a failure here can be the first news
  /// of a full disk, and a new file then goes again.
  virtual Status finish() = 0;
  /// Closes a new file ahead of the saves before it, where closing cannot
  /// fail: it still goes again when let go unless finish() came first (the
  /// file this made, never one that another run put in its place).
  /// `changed` where it cannot be done so, and nothing changes.
  virtual Status close_ahead() { return {Status::changed, "Not supported"}; }
};

/// The temporary that replaces a file, beside it: discarded unless committed.
class Successor : public Output {
public:
  /// Holds it, so that no other run takes it for a leftover, until it is
  /// committed or discarded, and gives it the attributes of the file it
  /// replaces as far as the system allows (only a privileged process may
  /// give a file away); `changed` when another run took it for a leftover
  /// before it was held.
  virtual Status hold() = 0;
  /// Closes it: `ok` when all its bytes are on the disk. It stays held.
  Status finish() override = 0;
  /// Renames it over the file it replaces, in one step, and lets it go;
  /// `changed` when it is gone (taken for a leftover by a run that could not
  /// see that it was alive).
  virtual Status commit() = 0;
  /// Puts it in the place of the file it replaces, in one step, as commit()
  /// would, yet keeps that file under the temporary's name: letting it go
  /// puts that file back, in one step, unless keep() came first. So a save
  /// can go ahead of those before it and still be undone. `changed` where
  /// it cannot be done so (the system has no such step, the file is gone
  /// or a folder took its place), and nothing changes: commit() is the way
  /// then. Any other failure is the save's, as commit()'s would be.
  virtual Status exchange() { return {Status::changed, "Not supported"}; }
  /// After exchange(): the save stands, and letting it go removes the file
  /// it replaced. Only a flag: the removal waits for whoever lets it go.
  virtual void keep() {}
};

class Disk;

/// How many include files a writer of a pool may have made ahead, each still
/// open, before the run's thread has completed them.
inline constexpr size_t files_ahead_per_writer = 16;

/// A run of saves on a disk, for as long as the object lives: what the host
/// opens for the run (its folders) lasts that long, and is closed with it.
/// One thread at a time uses a run; the objects its verbs give may be
/// finished, committed and let go on another while the run goes on, and
/// two runs of one disk may work at once, as two programs would.
class DiskRun {
public:
  virtual ~DiskRun() = default;

  /// Looks at `path`, following symbolic links as a plain open would; a path
  /// that names nothing is `ok` with kind `missing`. `to_read`: a regular
  /// file there is likely to be read next (to see whether it holds the
  /// bytes), and the host may open it to look, as reading it would.
  virtual Status look(const std::string &path, Found &found, bool to_read) = 0;
  /// Whether the regular file `found` holds exactly `bytes`.
  virtual bool holds(Found &found, std::string_view bytes) = 0;
  /// Creates `path` for writing only if nothing has that name, with the
  /// system's default permissions; the file is removed again unless
  /// finished, and one that another run put in its place then stays.
  virtual Status create_new(const std::string &path, std::unique_ptr<Output> &file) = 0;
  /// Opens the device or pipe `found` for writing; never waits for a reader,
  /// never truncates, and is `changed` when a regular file or a link is
  /// there now.
  virtual Status open_in_place(const Found &found, std::unique_ptr<Output> &file) = 0;
  /// Makes the temporary `name` beside the regular file `found`, open to no
  /// one that may not read that file; `exists` when a file has the name.
  virtual Status successor(const Found &found, std::string_view name,
                           std::unique_ptr<Successor> &file) = 0;
  /// Calls `each` with every name in the folder of `found`.
  virtual void list(const Found &found, const std::function<void(std::string_view name)> &each) = 0;
  /// Removes the temporary `name` beside `found` if no run holds it.
  virtual void remove_leftover(const Found &found, std::string_view name) = 0;

  /// The disk the run is on, for its messages and its language.
  Disk &disk;
  /// The process's number, which names the run's temporaries.
  const std::uint64_t process;

  /// What the save policy learns in the run, kept for as long as it lasts:
  /// whether the last include file existed, whether the last regular one
  /// had the size of its bytes (and so was read to compare it), the folders
  /// searched for temporaries left behind, and the names found
  /// there, by the include file they belong to ("" after the folder's path
  /// for the short form).
  struct Learnt {
    bool last_existed = false;
    bool last_read = false;
    std::set<std::string> searched;
    std::unordered_map<std::string, std::vector<std::string>> leftovers;
  } learnt;

protected:
  DiskRun(Disk &on, std::uint64_t process_id) : disk(on), process(process_id) {}
};

/// The files that the core reads and writes. Paths are byte strings in the
/// host's encoding; failures throw Error with the messages of core/error.h.
/// Writing goes through runs (core/save.h).
class Disk {
public:
  virtual ~Disk() = default;

  /// All bytes of an existing file; past `read_limit` bytes it fails. A pipe
  /// is read while something writes to it; one that nothing opens for
  /// writing soon fails instead of waiting for ever.
  std::string read(const std::string &path) { return read(path, Cancel()); }
  /// The same, stopped within a moment once `cancel` is set from another
  /// thread, even while it waits on a pipe or a slow medium: it throws
  /// Cancelled.
  virtual std::string read(const std::string &path, const Cancel &cancel) = 0;

  /// The path expanded against the current folder, for messages.
  virtual std::string full_path(std::string_view path) = 0;

  /// A run of saves. Once every run is gone the host has nothing open, so
  /// the medium the files went to can be unmounted while the program stays.
  virtual std::unique_ptr<DiskRun> run() = 0;

  /// How many writers at once gain on the file system where `path` goes
  /// (its folder): 1 where the host does not know that any do. Each writer
  /// has a run of its own, and up to `files_ahead_per_writer` files open.
  virtual size_t writers(const std::string &path) {
    (void)path;
    return 1;
  }

  /// Which folder the file `path` goes to is, as the system knows it, so
  /// that two paths to one folder (through a link, say) are told to be one:
  /// the same text for the same folder, "" where the host cannot tell.
  virtual std::string folder_identity(const std::string &path) {
    (void)path;
    return {};
  }

  /// The language of Kolvex's own reasons for a failure: those of the files,
  /// and those of the names and templates that go to them.
  Language language() const { return language_; }

protected:
  explicit Disk(Language language) : language_(language) {}

private:
  const Language language_;
};

} // namespace kolvex
