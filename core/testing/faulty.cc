/*
 * Wraps another disk so that tests can count its verbs, make a chosen call fail, run an action
 * before it, or hold it until other files are made. A FaultyRun wraps each file that the inner run
 * gives, and all of them report to one shared Faults. A counted verb asks Faults::call() first and
 * reaches the inner disk only when no failure comes back. Register faults, actions and gates
 * before the runs start: call() walks those lists and keeps a pointer to a gate after it has let
 * go of the lock.
 */
#include "core/testing/faulty.h"

#include <algorithm>
#include <chrono>

namespace kolvex::testing {

// Built from the same macro list as the enum, so a verb's number is also its index here.
const char *name_of(Verb verb) {
  static const char *const names[] = {
#define KOLVEX_VERB_TEXT(verb) #verb,
      KOLVEX_DISK_VERBS(KOLVEX_VERB_TEXT)
#undef KOLVEX_VERB_TEXT
  };
  return names[static_cast<int>(verb)];
}

const char *name_of(Answer answer) {
  switch (answer) {
  case Status::ok:
    return "ok";
  case Status::exists:
    return "exists";
  case Status::too_long:
    return "too long";
  case Status::changed:
    return "changed";
  case Status::failed:
    break;
  }
  return "failed";
}

void Faults::gate(Verb verb, std::string path, std::vector<std::string> made, Answer answer) {
  std::lock_guard lock(mutex_);
  gates_.push_back({verb, std::move(path), std::move(made), answer});
}

// An empty list is true at once. The wait lets go of the mutex, which made() needs to record a
// file, and a timeout gives the condition as it then stands.
bool Faults::await_made(const std::vector<std::string> &paths) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::all_of(paths.begin(), paths.end(),
                       [&](const std::string &path) { return made_.count(path) > 0; });
  });
}

int Faults::gates_opened() const {
  std::lock_guard lock(mutex_);
  return gates_opened_;
}

void Faults::uncall(Verb verb) {
  std::lock_guard lock(mutex_);
  --calls_[static_cast<int>(verb)];
}

int Faults::calls(Verb verb) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<int>(verb)];
}

void Faults::made(const std::string &path) {
  {
    std::lock_guard lock(mutex_);
    made_.insert(path);
  }
  changed_.notify_all();
}

std::optional<Status> Faults::call(Verb verb, const std::string &path) {
  // Indexed by the code's numeric value, so the texts have to stand in the order of Status::Code.
  static const char *const texts[] = {"", "File exists", "File name too long", "Changed",
                                      "Disk failure"};
  std::vector<std::function<void()>> before;
  std::optional<Status> answer;
  Gate *gate = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Numbers start at 1 and are shared by all runs of the disk: after fail(Verb::write, 2) the
    // first write gets 1 and works, the second gets 2 and fails.
    int call = ++calls_[static_cast<int>(verb)];
    for (const Action &action : actions_)
      if (action.verb == verb && action.nth == call)
        before.push_back(action.action);
    for (const Fault &fault : faults_)
      if (!answer && fault.verb == verb && fault.nth == call)
        answer = Status{fault.answer, texts[fault.answer]};
    // Marked as passed under the lock, so one gate stops one call; a later call for the same path
    // needs another gate to stop it.
    for (Gate &each : gates_) {
      if (!each.passed && each.verb == verb && each.path == path) {
        each.passed = true;
        gate = &each;
        break;
      }
    }
  }
  // Run without the lock, as the mutex is not recursive and an action may use this object again.
  for (const std::function<void()> &action : before)
    action();
  if (gate) {
    // await_made() takes the lock itself. When its time runs out the gate still answers, but is
    // not counted as opened.
    if (await_made(gate->made)) {
      std::lock_guard lock(mutex_);
      ++gates_opened_;
    }
    // A failing gate overrides a fault found above; an `ok` gate leaves that fault's answer in
    // place.
    if (gate->answer != Status::ok)
      answer = Status{gate->answer, texts[gate->answer]};
  }
  return answer;
}

namespace {

// An object of the inner disk, its verbs counted. One made to fail is left
// as it stands: a new file or a successor then goes again when it is let go.
template <class Inner> class FaultyOutput : public Inner {
public:
  // `path`: the include file it is for.
  FaultyOutput(Faults &faults, std::unique_ptr<Inner> inner, std::string path)
      : faults_(faults), inner_(std::move(inner)), path_(std::move(path)) {}

  Status write(std::string_view bytes) override {
    if (auto failed = faults_.call(Verb::write, path_))
      return *failed;
    return inner_->write(bytes);
  }
  Status finish() override {
    if (auto failed = faults_.call(Verb::finish, path_))
      return *failed;
    return inner_->finish();
  }
  // Not a verb of its own: finish() still comes, in order.
  Status close_ahead() override { return inner_->close_ahead(); }

protected:
  Faults &faults_;
  std::unique_ptr<Inner> inner_;
  std::string path_;
};

class FaultySuccessor final : public FaultyOutput<Successor> {
public:
  using FaultyOutput::FaultyOutput;
  Status hold() override {
    if (auto failed = faults_.call(Verb::hold, path_))
      return *failed;
    return inner_->hold();
  }
  Status commit() override {
    if (auto failed = faults_.call(Verb::commit, path_))
      return *failed;
    return inner_->commit();
  }
  // The commit done ahead: its call of commit, unless the inner disk cannot,
  // when commit() comes in its turn instead.
  Status exchange() override {
    if (auto failed = faults_.call(Verb::commit, path_))
      return *failed;
    Status status = inner_->exchange();
    // The inner disk made no exchange. If this was call 1, the count goes back to 0 and the
    // commit() that follows is call 1 again, so one replaced file counts as one commit.
    if (status.code == Status::changed)
      faults_.uncall(Verb::commit);
    return status;
  }
  void keep() override { inner_->keep(); }
};

// Faults and gates go by the include file's own path, but later verbs get only a Found, whose
// target may be the file behind a link. So look() has to come first, and its path is kept.
class FaultyRun final : public DiskRun {
public:
  // The base is initialised first, so inner->process is read before `inner` is moved from.
  FaultyRun(Disk &disk, Faults &faults, std::unique_ptr<DiskRun> inner)
      : DiskRun(disk, inner->process), faults_(faults), inner_(std::move(inner)) {}

  Status look(const std::string &path, Found &found, bool to_read) override {
    looked_ = path;
    if (auto failed = faults_.call(Verb::look, path))
      return *failed;
    return inner_->look(path, found, to_read);
  }
  bool holds(Found &found, std::string_view bytes) override {
    return !faults_.call(Verb::holds, looked_) && inner_->holds(found, bytes);
  }
  Status create_new(const std::string &path, std::unique_ptr<Output> &file) override {
    if (auto failed = faults_.call(Verb::create_new, path))
      return *failed;
    return wrapped(inner_->create_new(path, file), file, path);
  }
  Status open_in_place(const Found &found, std::unique_ptr<Output> &file) override {
    if (auto failed = faults_.call(Verb::open_in_place, looked_))
      return *failed;
    return wrapped(inner_->open_in_place(found, file), file, looked_);
  }
  Status successor(const Found &found, std::string_view name,
                   std::unique_ptr<Successor> &file) override {
    if (auto failed = faults_.call(Verb::successor, looked_))
      return *failed;
    Status status = inner_->successor(found, name, file);
    if (file) {
      file = std::make_unique<FaultySuccessor>(faults_, std::move(file), looked_);
      faults_.made(looked_);
    }
    return status;
  }
  void list(const Found &found, const std::function<void(std::string_view name)> &each) override {
    if (!faults_.call(Verb::list, looked_))
      inner_->list(found, each);
  }
  void remove_leftover(const Found &found, std::string_view name) override {
    if (!faults_.call(Verb::remove_leftover, looked_))
      inner_->remove_leftover(found, name);
  }

private:
  // The presence of a file decides, not the status: what was made is wrapped, then reported with
  // made(), which wakes the gates waiting for it.
  Status wrapped(Status status, std::unique_ptr<Output> &file, const std::string &path) {
    if (file) {
      file = std::make_unique<FaultyOutput<Output>>(faults_, std::move(file), path);
      faults_.made(path);
    }
    return status;
  }

  Faults &faults_;
  std::unique_ptr<DiskRun> inner_;
  // The include file that the verbs on what a look found are for.
  std::string looked_;
};

} // namespace

std::unique_ptr<DiskRun> FaultyDisk::run() {
  return std::make_unique<FaultyRun>(*this, *this, inner_.run());
}

} // namespace kolvex::testing
