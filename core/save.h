// Saving: the policy that writes a file over the disk's seam without ever
// losing the file that was there, and the names of its temporaries.
#pragma once

#include "core/disk.h"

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
/// file's name ("" for the short form), for a temporary's name.
///   "a.inc.kolvex-4711" => "a.inc";  ".kolvex-4711-2" => "";  "a.kolvex-x" => false
bool is_temporary_name(std::string_view name, std::string_view *of = nullptr);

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

/// One save, a run of its own.
inline Written save(Disk &disk, const std::string &path, std::string_view bytes) {
  return save(*disk.run(), path, bytes);
}

} // namespace kolvex
