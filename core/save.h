// Saving: the policy that writes a file over the disk's seam without ever
// losing the file that was there, and the names of its temporaries.
#pragma once

#include "core/disk.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex {

/// The names of the temporary files that replace include files, made and
/// recognised here alone. `tag` is the writing process's number, with the
/// try after a dash when that name was taken; the short form, for a name
/// too long to take the suffix, names only the folder.
///   ("a.inc", "4711") => "a.inc.kolvex-4711";  short form => ".kolvex-4711"
std::string temporary_name(std::string_view name, std::string_view tag, bool short_form = false);

/// What `temporary_name` made `name` from: true, and in `of` the include
/// file's name ("" for the short form) and in `tag` the tag, for a
/// temporary's name.
///   "a.inc.kolvex-4711" => "a.inc", "4711";  ".kolvex-4711-2" => "", "4711-2"
///   "a.kolvex-x" => false
bool is_temporary_name(std::string_view name, std::string_view *of = nullptr,
                       std::string_view *tag = nullptr);

/// What a save did: gave the path the bytes (a new file, a replaced one, a
/// device), or found them there and left the file untouched.
enum class Written { written, unchanged };

/// Makes `path` hold exactly `bytes` without ever losing the file that was
/// there: a new file is removed again when writing it fails, an old one is
/// replaced only once its successor is complete, and a file that already
/// holds these bytes is not touched. A symbolic link keeps pointing at its
/// file, which gets the bytes, where the system would let a plain open
/// follow it; a device or a pipe is written in place. Every failure path
/// rolls back what the save made; failures throw Error.
Written save(DiskRun &run, const std::string &path, std::string_view bytes);

/// A save done as far as it can go while the saves before it are not done:
/// a new file made and written but not closed, a successor written and
/// closed but not renamed over its file, or the file found to hold the bytes
/// already. Letting it go undoes it (the new file and the successor go
/// again); complete() ends it. A device or a pipe, written in place, and a
/// file that a link of another name leads to are left for a save in order.
class Prepared {
public:
  /// Nothing done: left for a save in order.
  Prepared() = default;
  /// What failed, thrown again by complete().
  explicit Prepared(std::exception_ptr failure) : failure_(std::move(failure)) {}

  /// Whether a link led the path to a file of another name, which a save of
  /// another path may write meanwhile (see file_key).
  bool elsewhere() const { return elsewhere_; }
  /// Whether its successor is in its file's place already (see
  /// place_ahead): letting it go then renames or removes a file.
  bool placed() const { return step_ == placed_ahead; }
  /// Whether it holds a file open until complete(): a new file not closed
  /// ahead, or a successor not placed ahead.
  bool holds_open() const {
    return !failure_ && ((step_ == made && !closed_ahead_) || step_ == replacing);
  }
  /// Whether place_ahead() did what could be done ahead: a successor placed,
  /// a new file closed.
  bool ahead() const { return !failure_ && (placed() || (step_ == made && closed_ahead_)); }

private:
  friend Prepared prepare(DiskRun &, const std::string &, std::string_view, bool);
  friend void place_ahead(Prepared &);
  friend std::optional<Written> complete(Prepared &);

  // `done`: written in place already, by a save in order.
  enum Step { later, unchanged, done, made, replacing, placed_ahead } step_ = later;
  bool elsewhere_ = false, closed_ahead_ = false;
  std::exception_ptr failure_;
  std::unique_ptr<Output> file_; // made, or a successor when replacing
  Disk *disk_ = nullptr;
  std::string path_; // for messages
};

/// The part of a save that may run while earlier saves are not done, on a
/// run that one thread uses at a time: each save's own Prepared, and what
/// the run learns. `in_place`: a device or a pipe is written now, as save()
/// does, instead of being left for later. It never throws: a failure is
/// kept for complete().
Prepared prepare(DiskRun &run, const std::string &path, std::string_view bytes,
                 bool in_place = false);

/// What a prepared save can do ahead of the saves before it, where the disk
/// can still undo it: a replace's successor takes its file's place, and the
/// old file comes back when `prepared` is let go, unless complete() came
/// first; a new file is closed, and still goes again when let go. Where the
/// disk cannot, nothing changes; a failure is kept for complete().
void place_ahead(Prepared &prepared);

/// The last step of a prepared save, in order, on any thread: the new file
/// is closed, the successor renamed over its file. Nothing when it is to
/// be saved again in order (left for later, or a successor that another run
/// took for a leftover before its rename). Failures throw Error, and what
/// the save made goes again when `prepared` is let go. A save placed ahead
/// stands: letting it go then removes the old file.
std::optional<Written> complete(Prepared &prepared);

/// What every path of one file has in common, however it is spelt on any
/// system: its last name, ASCII letters in one case, without trailing dots
/// and spaces, every byte past ASCII alike. Saves whose keys differ meet on
/// one file only through a link to a file of another name.
///   "m/A.inc" => "a.inc";  "m\\a.inc. " => "a.inc";  "\xc3\xa4.inc" => "\x80\x80.inc"
std::string file_key(std::string_view path);

/// One save, a run of its own.
inline Written save(Disk &disk, const std::string &path, std::string_view bytes) {
  return save(*disk.run(), path, bytes);
}

} // namespace kolvex
