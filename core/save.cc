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

bool is_temporary_name(std::string_view name, std::string_view *of) {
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
    run.list(found, [&](std::string_view name) {
      std::string_view of;
      if (is_temporary_name(name, &of))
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

void replace(DiskRun &run, const Found &found, const std::string &shown, std::string_view bytes) {
  remove_leftovers(run, found);
  // The successor is written beside the file and renamed over it, so the old
  // file stays whole until the new one is. Its name shows whose it is.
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
    status = file->commit();
    if (status.code == Status::ok)
      return;
    // Taken for a leftover by a run that could not see it was alive.
    if (status.code == Status::changed)
      continue;
    break;
  }
  throw create_error(run.disk.full_path(shown), status.text);
}

} // namespace

Written save(DiskRun &run, const std::string &path, std::string_view bytes) {
  // Another run may make or remove the same file meanwhile; each round starts
  // again from what is there now. While files are new, each is created at
  // once, without a look first.
  Status status;
  for (int round = 0; round < 4; ++round) {
    std::unique_ptr<Output> file;
    if (!run.learnt.last_existed) {
      status = run.create_new(path, file);
      if (status.code == Status::ok) {
        write_and_finish(run, *file, path, bytes);
        return Written::written;
      }
      if (status.code != Status::exists)
        break;
    }
    Found found;
    status = run.look(path, found, run.learnt.last_read);
    if (status.code != Status::ok)
      break;
    run.learnt.last_existed = found.kind != Found::missing;
    switch (found.kind) {
    case Found::missing: // nothing there, or a link to a file that is not there yet
      status = run.create_new(found.target, file);
      if (status.code == Status::ok) {
        write_and_finish(run, *file, path, bytes);
        return Written::written;
      }
      if (status.code != Status::exists)
        throw create_error(run.disk.full_path(path), status.text);
      continue;
    case Found::folder:
    case Found::other:
      if (write_in_place(run, found, path, bytes))
        return Written::written;
      status = {Status::changed, file_changed_text(run.disk.language())};
      continue;
    case Found::regular:
      // The files of a run mostly all keep their size or all change it: the
      // next look may open its file to read it where this one is read.
      run.learnt.last_read = found.size == bytes.size();
      if (run.learnt.last_read && run.holds(found, bytes))
        return Written::unchanged;
      replace(run, found, path, bytes);
      return Written::written;
    }
  }
  throw create_error(run.disk.full_path(path), status.text);
}

} // namespace kolvex
