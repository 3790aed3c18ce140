#include "core/save.h"

#include <initializer_list>

namespace kolvex {
namespace {

constexpr std::string_view temporary_suffix = ".kolvex-";

// A number: one digit or more.
bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string temporary_name(std::string_view name, std::string_view tag, bool short_form) {
  std::string temporary(short_form ? std::string_view() : name);
  temporary += temporary_suffix;
  temporary += tag;
  return temporary;
}

bool is_temporary_name(std::string_view name, std::string_view *of, std::string_view *tag_of) {
  size_t at = name.rfind(temporary_suffix);
  if (at == std::string_view::npos)
    return false;
  // The process's number, then perhaps a dash and the try.
  std::string_view tag = name.substr(at + temporary_suffix.size());
  size_t dash = tag.find('-');
  if (!is_number(tag.substr(0, dash)) ||
      (dash != std::string_view::npos && !is_number(tag.substr(dash + 1))))
    return false;
  if (of)
    *of = name.substr(0, at);
  if (tag_of)
    *tag_of = tag;
  return true;
}

namespace {

// Writes all of `bytes` and closes the file; a failure names the file
// `shown` and the system's reason. A file that a write failed is never
// finished: a new one goes again, and a successor is discarded.
void write_and_finish(DiskRun &run, Output &file, const std::string &shown,
                      std::string_view bytes) {
  Status status = file.write(bytes);
  if (status.code == Status::ok)
    status = file.finish();
  if (status.code != Status::ok)
    throw stream_write_error(run.disk.full_path(shown), status.text);
}

// Whether the device or pipe was written; false when a regular file or a
// link took its place.
bool write_in_place(DiskRun &run, const Found &found, const std::string &shown,
                    std::string_view bytes) {
  std::unique_ptr<Output> file;
  Status status = run.open_in_place(found, file);
  if (status.code == Status::changed)
    return false;
  if (status.code != Status::ok)
    throw create_error(run.disk.full_path(shown), status.text);
  write_and_finish(run, *file, shown, bytes);
  return true;
}

// Removes the temporaries left beside `found` by runs that are gone: the
// folder is searched once a run.
void remove_leftovers(DiskRun &run, const Found &found) {
  DiskRun::Learnt &learnt = run.learnt;
  const std::string folder = found.target.substr(0, found.name_at);
  if (learnt.searched.insert(folder).second) {
    // Those named after this process are the live ones of its other writers,
    // or left by an earlier process of the same number: such a one is
    // removed when its name is wanted again, and else by a later run.
    const std::string own = std::to_string(run.process);
    run.list(found, [&](std::string_view name) {
      std::string_view of, tag;
      if (is_temporary_name(name, &of, &tag) && tag.substr(0, tag.find('-')) != own)
        learnt.leftovers[folder + std::string(of)].emplace_back(name);
    });
  }
  if (learnt.leftovers.empty())
    return;
  // Those of this file, and those of the short form, whose file is unknown.
  for (const std::string &owner : {found.target, folder}) {
    auto it = learnt.leftovers.find(owner);
    if (it == learnt.leftovers.end())
      continue;
    for (const std::string &leftover : it->second)
      run.remove_leftover(found, leftover);
    learnt.leftovers.erase(it);
  }
}

// Makes the successor that replaces `found` and writes it, up to its
// rename: the old file stays whole until the new one is.
std::unique_ptr<Successor> prepare_successor(DiskRun &run, const Found &found,
                                             const std::string &shown, std::string_view bytes) {
  remove_leftovers(run, found);
  // Written beside the file, under a name that shows whose it is.
  const std::string_view name = std::string_view(found.target).substr(found.name_at);
  const std::string number = std::to_string(run.process);
  bool short_form = false;
  Status status;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const std::string tag = attempt == 1 ? number : number + "-" + std::to_string(attempt);
    std::string temporary = temporary_name(name, tag, short_form);
    std::unique_ptr<Successor> file;
    status = run.successor(found, temporary, file);
    if (status.code == Status::too_long && !short_form) {
      short_form = true;
      temporary = temporary_name(name, tag, short_form);
      status = run.successor(found, temporary, file);
    }
    if (status.code == Status::exists) {
      // Left behind by a run that is gone, unless a run holds it still: one
      // with this number in another PID namespace or on another machine.
      run.remove_leftover(found, temporary);
      status = run.successor(found, temporary, file);
    }
    if (status.code == Status::exists)
      continue; // held: another name
    if (status.code == Status::ok)
      status = file->hold();
    // Taken for a leftover by another run before it was held: a new one.
    if (status.code == Status::changed)
      continue;
    if (status.code != Status::ok)
      break;
    write_and_finish(run, *file, shown, bytes);
    return file;
  }
  throw create_error(run.disk.full_path(shown), status.text);
}

// Writes all of `bytes` to a new file, which stays open.
void write_new(DiskRun &run, Output &file, const std::string &shown, std::string_view bytes) {
  Status status = file.write(bytes);
  if (status.code != Status::ok)
    throw stream_write_error(run.disk.full_path(shown), status.text);
}

} // namespace

Prepared prepare(DiskRun &run, const std::string &path, std::string_view bytes, bool in_place) {
  Prepared prepared;
  prepared.disk_ = &run.disk;
  prepared.path_ = path;
  auto made = [&](std::unique_ptr<Output> file) {
    write_new(run, *file, path, bytes);
    prepared.file_ = std::move(file);
    prepared.step_ = Prepared::made;
    return std::move(prepared);
  };
  try {
    // Another run may make or remove the same file meanwhile; each round
    // starts again from what is there now. While files are new, each is
    // created at once, without a look first.
    Status status;
    for (int round = 0; round < 4; ++round) {
      std::unique_ptr<Output> file;
      if (!run.learnt.last_existed) {
        status = run.create_new(path, file);
        if (status.code == Status::ok)
          return made(std::move(file));
        if (status.code != Status::exists)
          break;
      }
      Found found;
      status = run.look(path, found, run.learnt.last_read);
      if (status.code != Status::ok)
        break;
      run.learnt.last_existed = found.kind != Found::missing;
      // Saves of other paths may go to the file a link leads to.
      if (!in_place && file_key(found.target) != file_key(path)) {
        prepared.elsewhere_ = true;
        return prepared;
      }
      switch (found.kind) {
      case Found::missing: // nothing there, or a link to a file that is not there yet
        status = run.create_new(found.target, file);
        if (status.code == Status::ok)
          return made(std::move(file));
        if (status.code != Status::exists)
          throw create_error(run.disk.full_path(path), status.text);
        continue;
      case Found::folder:
      case Found::other:
        if (!in_place)
          return prepared; // written in place, in order
        if (write_in_place(run, found, path, bytes)) {
          prepared.step_ = Prepared::done;
          return prepared;
        }
        status = {Status::changed, file_changed_text(run.disk.language())};
        continue;
      case Found::regular:
        // The files of a run mostly all keep their size or all change it: the
        // next look may open its file to read it where this one is read.
        run.learnt.last_read = found.size == bytes.size();
        if (run.learnt.last_read && run.holds(found, bytes)) {
          prepared.step_ = Prepared::unchanged;
          return prepared;
        }
        prepared.file_ = prepare_successor(run, found, path, bytes);
        prepared.step_ = Prepared::replacing;
        return prepared;
      }
    }
    throw create_error(run.disk.full_path(path), status.text);
  } catch (...) {
    return Prepared(std::current_exception());
  }
}

void place_ahead(Prepared &prepared) {
  if (prepared.failure_)
    return;
  if (prepared.step_ == Prepared::made) {
    prepared.closed_ahead_ = prepared.file_->close_ahead().code == Status::ok;
    return;
  }
  if (prepared.step_ != Prepared::replacing)
    return;
  Status status = static_cast<Successor &>(*prepared.file_).exchange();
  if (status.code == Status::ok)
    prepared.step_ = Prepared::placed_ahead;
  else if (status.code != Status::changed)
    prepared.failure_ = std::make_exception_ptr(
        create_error(prepared.disk_->full_path(prepared.path_), status.text));
}

std::optional<Written> complete(Prepared &prepared) {
  if (prepared.failure_)
    std::rethrow_exception(prepared.failure_);
  Status status;
  switch (prepared.step_) {
  case Prepared::later:
    return std::nullopt;
  case Prepared::unchanged:
    return Written::unchanged;
  case Prepared::done:
    return Written::written;
  case Prepared::made:
    // A failed close goes again when the file is let go.
    status = prepared.file_->finish();
    if (status.code != Status::ok)
      throw stream_write_error(prepared.disk_->full_path(prepared.path_), status.text);
    prepared.file_.reset();
    return Written::written;
  case Prepared::replacing:
    status = static_cast<Successor &>(*prepared.file_).commit();
    if (status.code == Status::changed) // taken for a leftover by a run that could not see it
      return std::nullopt;
    if (status.code != Status::ok)
      throw create_error(prepared.disk_->full_path(prepared.path_), status.text);
    prepared.file_.reset();
    return Written::written;
  case Prepared::placed_ahead:
    static_cast<Successor &>(*prepared.file_).keep();
    return Written::written;
  }
  return std::nullopt;
}

Written save(DiskRun &run, const std::string &path, std::string_view bytes) {
  // A successor that another run took before its rename is made again.
  for (int attempt = 1;; ++attempt) {
    Prepared prepared = prepare(run, path, bytes, true);
    if (std::optional<Written> written = complete(prepared))
      return *written;
    if (attempt == 4)
      throw create_error(run.disk.full_path(path), file_changed_text(run.disk.language()));
  }
}

std::string file_key(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of("/\\") + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.remove_suffix(1);
  std::string key(name);
  for (char &c : key) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (static_cast<unsigned char>(c) >= 0x80)
      c = '\x80';
  }
  return key;
}

} // namespace kolvex
