// Failures reported to the user, and the seam through which the core reads
// list files and writes include files.
#pragma once

#include "core/cancel.h"
#include "core/language.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvex {

/// A failure that ends an operation; what() is the message shown to the user.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The system's text for an error without its trailing spaces, control
/// characters and full stops.  "No such file.\r\n" => "No such file"
std::string trim_system_text(std::string_view text);

/// Cannot open file "<full path>". <system text>
Error open_error(std::string_view full_path, std::string_view system_text);
/// Cannot create file "<full path>". <system text>
Error create_error(std::string_view full_path, std::string_view system_text);
/// Stream write error
Error stream_write_error();

/// The text that the window and the command line show for a failure: the
/// message, with a full stop added when its last byte sorts after one.
///   "Cannot open file "x". No such file" => "... No such file."
///   "Stream write error."                => unchanged
std::string report_text(std::string_view message);

/// The text that every front end shows for a failure, in `language`: the
/// report text of an Error or any other exception; memory that ran out says
/// so. Not null; an exception of no standard type goes on.
///   Error("Stream write error")  => "Stream write error."
///   std::bad_alloc, polish        => "Brak pamięci."
std::string failure_text(const std::exception_ptr &failure, Language language);

/// The most that reading a list file or a template takes: far above any real
/// list, and a clear stop for endless inputs such as /dev/zero.
inline constexpr std::uint64_t read_limit = std::uint64_t{256} << 20;

/// The names of the temporary files that replace include files, made and
/// recognised here alone. `tag` is the writing process's number, with the
/// try after a dash when that name was taken; the short form, for a name
/// too long to take the suffix, names only the folder.
///   ("a.inc", "4711") => "a.inc.kolvex-4711";  short form => ".kolvex-4711"
std::string temporary_name(std::string_view name, std::string_view tag, bool short_form = false);

/// What `temporary_name` made `name` from: true, and in `of` the include
/// file's name ("" for the short form), for a temporary's name.
///   "a.inc.kolvex-4711" => "a.inc";  ".kolvex-4711-2" => "";  "a.kolvex-x" => false
bool is_temporary_name(std::string_view name, std::string_view *of = nullptr);

/// The files that the core reads and writes. Paths are byte strings in the
/// host's encoding; failures throw Error with the messages above.
///
/// Writing is one policy, written here once, over a small set of verbs that
/// each host supplies: look at a path, create a file exclusively, open a
/// device in place, write, close, compare, carry attributes over, rename over,
/// remove, list a folder and tell whether a process is gone. Every failure
/// path rolls back what the run made, so no file that existed is ever lost.
class FileSystem {
public:
  virtual ~FileSystem() = default;

  /// What write() did: gave the path the bytes (a new file, a replaced one,
  /// a device), or found them there and left the file untouched.
  enum class Written { written, unchanged };

  /// All bytes of an existing file; past `read_limit` bytes it fails. A pipe
  /// is read while something writes to it; one that nothing opens for
  /// writing soon fails instead of waiting for ever.
  std::string read(const std::string &path) { return read(path, Cancel()); }
  /// The same, stopped within a moment once `cancel` is set from another
  /// thread, even while it waits on a pipe or a slow medium: it throws
  /// Cancelled.
  virtual std::string read(const std::string &path, const Cancel &cancel) = 0;

  /// Makes `path` hold exactly `bytes` without ever losing the file that was
  /// there: a new file is removed again when writing it fails, an old one is
  /// replaced only once its successor is complete, and a file that already
  /// holds these bytes is not touched. A symbolic link keeps pointing at its
  /// file, which gets the bytes, where the system would let a plain open
  /// follow it; a device or a pipe is written in place.
  /// Outside a Run it is a run of its own.
  Written write(const std::string &path, std::string_view bytes);

  /// A run of writes, for as long as the object lives: what the run learns
  /// of its folders (which were searched for leftovers, whether files
  /// existed) and what the host opens for it last that long. When the last
  /// Run goes, the host has nothing open any more, so the medium the files
  /// went to can be unmounted while the program stays.
  class Run {
  public:
    explicit Run(FileSystem &fs);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

  private:
    FileSystem &fs_;
  };

  /// The path expanded against the current folder, for messages.
  virtual std::string full_path(std::string_view path) = 0;

  /// The language of Kolvex's own reasons for a failure: those of the files,
  /// and those of the names and templates that go to them.
  Language language() const { return language_; }

protected:
  explicit FileSystem(Language language) : language_(language) {}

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

  using Handle = std::intptr_t;

  /// Which file an open handle is, to tell it from one put in its place.
  /// Empty ({}) where the host has not asked: remove() then removes nothing.
  struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileId &other) const {
      return device == other.device && inode == other.inode;
    }
  };

  /// What a path names once symbolic links are followed.
  struct Look {
    enum Kind { missing, regular, folder, other } kind = missing;
    std::string target;     // the path reached after following links
    size_t name_at = 0;     // where the target's name starts
    std::uint64_t size = 0; // of a regular file
    // The host's attributes to carry over to a successor: on POSIX the
    // permission bits, owner and group; on Windows the file attributes.
    std::uint32_t mode = 0, owner = 0, group = 0;
  };

  /// How many symbolic links in a row a look follows, as Linux does, where it
  /// reads their text itself rather than letting the system follow them.
  static constexpr int link_limit = 40;

  /// Looks at `path`, following symbolic links as a plain open would; a path
  /// that names nothing is `ok` with kind `missing`.
  virtual Status look(const std::string &path, Look &found) = 0;
  /// Creates `path` only if nothing has that name, for writing, with the
  /// permissions of `like` when given (new files get the system's default).
  /// `id` may stay empty: a temporary's comes with its lock, and a new
  /// file's is needed only where closing it can fail.
  virtual Status create(const std::string &path, const Look *like, Handle &file, FileId &id) = 0;
  /// Opens an existing device or pipe for writing; never waits for a reader,
  /// never truncates, and is `changed` when a regular file or a link is there.
  virtual Status open_in_place(const std::string &path, Handle &file) = 0;
  /// Writes all of `bytes`.
  virtual Status write_all(Handle file, std::string_view bytes) = 0;
  /// Closes a file; a failure here can be the first news of a full disk. A
  /// locked temporary's host may close it at `unlock` instead, where closing
  /// cannot fail.
  virtual Status close(Handle file) = 0;
  /// Whether the regular file `path` holds exactly `bytes`.
  virtual bool holds(const std::string &path, std::string_view bytes) = 0;
  /// Gives a successor the attributes of the file it replaces, as far as the
  /// system allows (only a privileged process may give a file away).
  virtual Status carry_over(Handle file, const Look &from) = 0;
  /// Marks the temporary `path`, just made as `file`, as in use until
  /// `unlock`, so that no other run takes it for a leftover; `changed` when
  /// `path` no longer names that file. `lock` is a handle of the temporary
  /// that stays open until then. `id` may stay empty where no other run can
  /// take the temporary meanwhile: discard() asks it through `lock`.
  virtual Status lock(const std::string &path, Handle file, FileId &id, Handle &lock) = 0;
  /// Lets the renamed temporary go.
  virtual void unlock(Handle lock) = 0;
  /// Renames the locked temporary `from`, beside `to`, to `to`, replacing
  /// `to` in one step; `changed` when `from` is gone.
  virtual Status rename_over(const std::string &from, Handle lock, const std::string &to) = 0;
  /// Removes `path` if it is still the file `id`.
  virtual void remove(const std::string &path, const FileId &id) = 0;
  /// Removes the file `path` just created as `file`, which could not be
  /// written, locked or renamed, and closes it (`file` may be the lock's
  /// handle). A host that can remove through the handle does; one that
  /// knows no `id` yet asks it through the handle.
  virtual void discard(const std::string &path, Handle file, const FileId &id) {
    close(file);
    remove(path, id);
  }
  /// Removes the temporary `path` if no run holds it.
  virtual void remove_leftover(const std::string &path) = 0;
  /// Calls `each` with every name in `folder` ("" is the current folder).
  virtual void list(const std::string &folder,
                    const std::function<void(std::string_view name)> &each) = 0;
  virtual std::uint64_t process_id() = 0;
  /// Called when a run ends: the host closes what it kept open for the run.
  virtual void run_ends() {}

private:
  // Fills a file just created; removes it again when that fails.
  void create_new(const std::string &created, Handle file, const FileId &id,
                  std::string_view bytes);
  // Whether the device or pipe was written; false when a regular file or a
  // link took its place.
  bool write_in_place(const Look &found, const std::string &shown, std::string_view bytes);
  void replace(const Look &found, const std::string &shown, std::string_view bytes);
  void remove_leftovers(const Look &found, const std::string &folder);
  void forget_run();

  int runs_ = 0; // Run objects alive

  const Language language_;
  // Whether the last include file existed: while files are new, each is
  // created at once, without a look first.
  bool last_existed_ = false;
  // Folders already searched for temporary files left behind, and what was
  // found there, by the include file they belong to ("" in the folder's
  // path for those of the short form).
  std::set<std::string> searched_;
  std::unordered_map<std::string, std::vector<std::string>> leftovers_;
};

} // namespace kolvex
