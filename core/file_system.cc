/*
 * Puts bytes at a path through the verbs a host supplies, choosing between creating a file,
 * writing in place and replacing by way of a temporary. write() tries a create or a look, acts on
 * what it finds, and starts another round when a name appears in between. last_existed_ carries
 * over from one call to the next and decides which comes first. Replacing first clears temporaries
 * left by earlier processes, remembered per folder in searched_ and leftovers_.
 */
#include "core/file_system.h"

#include <charconv>

namespace kolvex {
namespace {

std::string quoted_message(std::string_view verb, std::string_view full_path,
                           std::string_view system_text) {
  std::string message = "Cannot ";
  message += verb;
  message += " file \"";
  message += full_path;
  message += "\". ";
  message += system_text;
  return message;
}

} // namespace

std::string trim_system_text(std::string_view text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.remove_suffix(1);
  return std::string(text);
}

Error open_error(std::string_view full_path, std::string_view system_text) {
  return Error(quoted_message("open", full_path, system_text));
}

Error create_error(std::string_view full_path, std::string_view system_text) {
  return Error(quoted_message("create", full_path, system_text));
}

Error stream_write_error() { return Error("Stream write error"); }

std::string report_text(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

void FileSystem::write(const std::string &path, std::string_view bytes) {
  // Another run may make or remove the same file meanwhile; each round starts
  // again from what is there now.
  Status status;
  for (int round = 0; round < 4; ++round) {
    Handle file;
    // With last_existed_ false, a new file costs one create and no look. If the name is taken, the
    // look below sets the flag, and the next call starts with the look.
    if (!last_existed_) {
      status = create(path, nullptr, file);
      if (status.code == Status::ok)
        return create_new(path, file, bytes);
      if (status.code != Status::exists)
        break;
    }
    Look found;
    status = look(path, found);
    if (status.code != Status::ok)
      break;
    // A missing target resets the flag, so a further round tries create() on `path` again before
    // looking.
    last_existed_ = found.kind != Look::missing;
    switch (found.kind) {
    case Look::missing: // nothing there, or a link to a file that is not there yet
      status = create(found.target, nullptr, file);
      if (status.code == Status::ok)
        return create_new(found.target, file, bytes);
      if (status.code != Status::exists)
        throw create_error(full_path(path), status.text);
      // Something took the name between the look and the create. After four such rounds the loop
      // ends and the last status text is thrown.
      continue;
    case Look::folder:
    case Look::other:
      return write_in_place(found, path, bytes);
    case Look::regular:
      // Comparing sizes first spares reading a file that can't match.
      if (found.size == bytes.size() && holds(found.target, bytes))
        return;
      return replace(found, path, bytes);
    }
  }
  throw create_error(full_path(path), status.text);
}

void FileSystem::create_new(const std::string &created, Handle file, std::string_view bytes) {
  bool written = write_all(file, bytes).code == Status::ok;
  // close() stands first in the condition so that it runs even after a failed write; its own
  // failure counts as a failed write too.
  if (close(file).code != Status::ok || !written) {
    remove(created);
    throw stream_write_error();
  }
}

void FileSystem::write_in_place(const Look &found, const std::string &shown,
                                std::string_view bytes) {
  Handle file;
  Status status = open_in_place(found.target, file);
  if (status.code != Status::ok)
    throw create_error(full_path(shown), status.text);
  bool written = write_all(file, bytes).code == Status::ok;
  // Nothing is removed here, since the target was there before the write.
  if (close(file).code != Status::ok || !written)
    throw stream_write_error();
}

void FileSystem::replace(const Look &found, const std::string &shown, std::string_view bytes) {
  remove_leftovers(found);
  // The successor is written beside the file and renamed over it, so the old
  // file stays whole until the new one is. Its name shows whose it is.
  if (temporary_tag_.empty())
    temporary_tag_ = std::string(temporary_suffix) + std::to_string(process_id());
  std::string temporary = found.target + temporary_tag_;
  Handle file;
  Status status = create(temporary, &found, file);
  // The short name drops the file's own name: with target "/m/long.inc" and name_at 3, it is "/m/"
  // plus the tag.
  if (status.code == Status::too_long) {
    temporary = found.target.substr(0, found.name_at) + temporary_tag_;
    status = create(temporary, &found, file);
  }
  if (status.code == Status::exists) {
    // Only a process of this number, now gone, can have left it.
    remove(temporary);
    status = create(temporary, &found, file);
  }
  if (status.code != Status::ok)
    throw create_error(full_path(shown), status.text);
  // Attributes go on before the bytes and the rename, so the successor never takes the old name
  // without them.
  status = carry_over(file, found);
  if (status.code != Status::ok) {
    close(file);
    remove(temporary);
    throw create_error(full_path(shown), status.text);
  }
  // Closes the file and, on failure, removes the temporary before throwing; the old file is still
  // untouched then.
  create_new(temporary, file, bytes);
  status = rename_over(temporary, found.target);
  if (status.code != Status::ok) {
    remove(temporary);
    throw create_error(full_path(shown), status.text);
  }
}

void FileSystem::remove_leftovers(const Look &found) {
  std::string folder = found.target.substr(0, found.name_at);
  // insert() reports true only for a folder not yet in the set, so later files in it skip the
  // listing.
  if (searched_.insert(folder).second) {
    list(folder, [&](std::string_view name) {
      size_t at = name.rfind(temporary_suffix);
      if (at == std::string_view::npos || at == 0)
        return;
      std::string_view digits = name.substr(at + temporary_suffix.size());
      std::uint64_t pid = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
      // The whole rest must be a number: "4711" passes, while "4711x", "0", an empty rest or an
      // overflowing number is left alone.
      if (error != std::errc() || end != digits.data() + digits.size() || pid == 0)
        return;
      // This process's own number counts as well, because replace() calls this before it creates
      // its temporary.
      if (pid == process_id() || process_gone(pid))
        leftovers_[folder + std::string(name.substr(0, at))].push_back(folder + std::string(name));
    });
  }
  if (leftovers_.empty())
    return;
  // The keys are folder plus file name, spelled just as found.target is, so only this file's
  // leftovers are removed.
  auto it = leftovers_.find(found.target);
  if (it == leftovers_.end())
    return;
  for (const std::string &leftover : it->second)
    remove(leftover);
  leftovers_.erase(it);
}

} // namespace kolvex
