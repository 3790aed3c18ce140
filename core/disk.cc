#include "core/disk.h"

#include "core/save.h"

#include <initializer_list>

namespace kolvex {

FileSystem::Run::Run(FileSystem &fs) : fs_(fs) {
  if (fs_.runs_++ == 0)
    fs_.forget_run();
}

FileSystem::Run::~Run() {
  if (--fs_.runs_ == 0) {
    fs_.forget_run();
    fs_.run_ends();
  }
}

void FileSystem::forget_run() {
  last_existed_ = false;
  searched_.clear();
  leftovers_.clear();
}

FileSystem::Written FileSystem::write(const std::string &path, std::string_view bytes) {
  if (runs_ == 0) {
    Run run(*this);
    return write(path, bytes);
  }
  // Another run may make or remove the same file meanwhile; each round starts
  // again from what is there now.
  Status status;
  for (int round = 0; round < 4; ++round) {
    Handle file;
    FileId id;
    if (!last_existed_) {
      status = create(path, nullptr, file, id);
      if (status.code == Status::ok) {
        create_new(path, file, id, bytes);
        return Written::written;
      }
      if (status.code != Status::exists)
        break;
    }
    Look found;
    status = look(path, found);
    if (status.code != Status::ok)
      break;
    last_existed_ = found.kind != Look::missing;
    switch (found.kind) {
    case Look::missing: // nothing there, or a link to a file that is not there yet
      status = create(found.target, nullptr, file, id);
      if (status.code == Status::ok) {
        create_new(found.target, file, id, bytes);
        return Written::written;
      }
      if (status.code != Status::exists)
        throw create_error(full_path(path), status.text);
      continue;
    case Look::folder:
    case Look::other:
      if (write_in_place(found, path, bytes))
        return Written::written;
      status = {Status::changed, file_changed_text(language_)};
      continue;
    case Look::regular:
      if (found.size == bytes.size() && holds(found.target, bytes))
        return Written::unchanged;
      replace(found, path, bytes);
      return Written::written;
    }
  }
  throw create_error(full_path(path), status.text);
}

void FileSystem::create_new(const std::string &created, Handle file, const FileId &id,
                            std::string_view bytes) {
  // Every way out but success, an exception too, removes the file again;
  // another run may have put its whole file there meanwhile: that one stays.
  struct Made {
    FileSystem &fs;
    const std::string &path;
    Handle file;
    const FileId &id;
    enum { open, closed, kept } state = open;
    ~Made() {
      if (state == open)
        fs.discard(path, file, id);
      else if (state == closed)
        fs.remove(path, id);
    }
  } made{*this, created, file, id};
  if (write_all(file, bytes).code != Status::ok)
    throw stream_write_error();
  Status closed = close(file);
  made.state = closed.code == Status::ok ? Made::kept : Made::closed;
  if (closed.code != Status::ok)
    throw stream_write_error();
}

bool FileSystem::write_in_place(const Look &found, const std::string &shown,
                                std::string_view bytes) {
  Handle file;
  Status status = open_in_place(found.target, file);
  if (status.code == Status::changed)
    return false;
  if (status.code != Status::ok)
    throw create_error(full_path(shown), status.text);
  bool written = write_all(file, bytes).code == Status::ok;
  if (close(file).code != Status::ok || !written)
    throw stream_write_error();
  return true;
}

void FileSystem::replace(const Look &found, const std::string &shown, std::string_view bytes) {
  const std::string folder = found.target.substr(0, found.name_at);
  remove_leftovers(found, folder);
  // The successor is written beside the file and renamed over it, so the old
  // file stays whole until the new one is. Its name shows whose it is.
  const std::string_view name = std::string_view(found.target).substr(found.name_at);
  const std::string number = std::to_string(process_id());
  bool short_form = false;
  Status status;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const std::string tag = attempt == 1 ? number : number + "-" + std::to_string(attempt);
    std::string temporary = folder + temporary_name(name, tag, short_form);
    Handle file;
    FileId id;
    status = create(temporary, &found, file, id);
    if (status.code == Status::too_long && !short_form) {
      short_form = true;
      temporary = folder + temporary_name(name, tag, short_form);
      status = create(temporary, &found, file, id);
    }
    if (status.code == Status::exists) {
      // Left behind by a run that is gone, unless a run holds it still: one
      // with this number in another PID namespace or on another machine.
      remove_leftover(temporary);
      status = create(temporary, &found, file, id);
    }
    if (status.code == Status::exists)
      continue; // held: another name
    if (status.code != Status::ok)
      break;
    Handle held;
    status = lock(temporary, file, id, held);
    if (status.code != Status::ok) {
      // Through the handle: a lock that failed may not have learnt its id.
      discard(temporary, file, id);
      // Taken for a leftover by another run before it was locked: a new one.
      if (status.code == Status::changed)
        continue;
      break;
    }
    // From the lock on, every way out, an exception too, lets the temporary
    // go and, unless it took the old file's place, removes it through the
    // lock's handle, which may be the only way left to tell which file it is.
    struct Held {
      FileSystem &fs;
      Handle file, lock;
      const std::string &temporary;
      const FileId &id;
      bool open = true, renamed = false;
      ~Held() {
        if (open)
          fs.close(file);
        if (renamed)
          fs.unlock(lock);
        else
          fs.discard(temporary, lock, id);
      }
    } hold{*this, file, held, temporary, id};
    status = carry_over(file, found);
    if (status.code != Status::ok)
      break;
    bool written = write_all(file, bytes).code == Status::ok;
    bool closed = close(file).code == Status::ok;
    hold.open = false;
    if (!closed || !written)
      throw stream_write_error();
    status = rename_over(temporary, held, found.target);
    hold.renamed = status.code == Status::ok;
    if (hold.renamed)
      return;
    // Taken for a leftover by a run that could not see it was alive.
    if (status.code == Status::changed)
      continue;
    break;
  }
  throw create_error(full_path(shown), status.text);
}

void FileSystem::remove_leftovers(const Look &found, const std::string &folder) {
  if (searched_.insert(folder).second) {
    list(folder, [&](std::string_view name) {
      std::string_view of;
      if (is_temporary_name(name, &of))
        leftovers_[folder + std::string(of)].push_back(folder + std::string(name));
    });
  }
  if (leftovers_.empty())
    return;
  // Those of this file, and those of the short form, whose file is unknown.
  for (const std::string &owner : {found.target, folder}) {
    auto it = leftovers_.find(owner);
    if (it == leftovers_.end())
      continue;
    for (const std::string &leftover : it->second)
      remove_leftover(leftover);
    leftovers_.erase(it);
  }
}

} // namespace kolvex
