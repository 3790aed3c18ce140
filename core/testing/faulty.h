// Faults on demand for any disk: each verb of the save policy's seam can give
// any answer at its Nth call, and another run can act just before it.
#pragma once

#include "core/file_system.h"

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::testing {

/// The verbs of the seam that a fault can hit.
enum class Verb {
  look,
  create,
  open_in_place,
  write_all,
  close,
  holds,
  carry_over,
  lock,
  unlock,
  rename_over,
  remove,
  remove_leftover,
  list,
};
inline constexpr Verb all_verbs[] = {
    Verb::look,   Verb::create,          Verb::open_in_place, Verb::write_all, Verb::close,
    Verb::holds,  Verb::carry_over,      Verb::lock,          Verb::unlock,    Verb::rename_over,
    Verb::remove, Verb::remove_leftover, Verb::list,
};
/// Verb::rename_over => "rename_over"
const char *name_of(Verb verb);

/// How a verb that is made to fail answers. Verbs that answer nothing
/// (remove, remove_leftover, list) then do nothing; holds says no; close and
/// unlock let their handle go all the same, as a failing close() does.
enum class Answer { exists, too_long, changed, failed };
inline constexpr Answer answers[] = {Answer::exists, Answer::too_long, Answer::changed,
                                     Answer::failed};
/// Answer::too_long => "too long"
const char *name_of(Answer answer);
/// The text a failure of this kind comes with.  Answer::failed => "Disk failure"
const char *text_of(Answer answer);

/// The faults and actions asked for, and the calls of each verb so far.
class Faults {
public:
  /// The Nth call (from 1) of `verb` answers `answer` instead of working.
  void fail(Verb verb, int nth, Answer answer = Answer::failed) {
    faults_.push_back({verb, nth, answer});
  }
  /// Runs `action` just before the Nth call of `verb` does its work, as
  /// another run would.
  void before(Verb verb, int nth, std::function<void()> action) {
    actions_.push_back({verb, nth, std::move(action)});
  }
  int calls(Verb verb) const { return calls_[static_cast<int>(verb)]; }

  /// Counts a call of `verb` and runs what comes before it; its answer when
  /// it is one that fails.
  std::optional<Answer> call(Verb verb);

private:
  int calls_[std::size(all_verbs)] = {};
  struct Fault {
    Verb verb;
    int nth;
    Answer answer;
  };
  std::vector<Fault> faults_;
  struct Action {
    Verb verb;
    int nth;
    std::function<void()> action;
  };
  std::vector<Action> actions_;
};

/// `Disk` (a host, or any FileSystem) with the faults of Faults: every verb
/// is counted and may be made to fail; else the disk's own verb works.
template <class Disk> class Faulty : public Disk {
public:
  using Disk::Disk;

  void fail(Verb verb, int nth, Answer answer = Answer::failed) { faults_.fail(verb, nth, answer); }
  void before(Verb verb, int nth, std::function<void()> action) {
    faults_.before(verb, nth, std::move(action));
  }
  int calls(Verb verb) const { return faults_.calls(verb); }
  Faults &faults() { return faults_; }

protected:
  using typename Disk::FileId;
  using typename Disk::Handle;
  using typename Disk::Look;
  using typename Disk::Status;

  static Status injected(Answer answer) {
    static constexpr typename Status::Code codes[] = {Status::exists, Status::too_long,
                                                      Status::changed, Status::failed};
    return {codes[static_cast<int>(answer)], text_of(answer)};
  }

  Status look(const std::string &path, Look &found) override {
    if (auto answer = faults_.call(Verb::look))
      return injected(*answer);
    return Disk::look(path, found);
  }
  Status create(const std::string &path, const Look *like, Handle &file, FileId &id) override {
    if (auto answer = faults_.call(Verb::create))
      return injected(*answer);
    return Disk::create(path, like, file, id);
  }
  Status open_in_place(const std::string &path, Handle &file) override {
    if (auto answer = faults_.call(Verb::open_in_place))
      return injected(*answer);
    return Disk::open_in_place(path, file);
  }
  Status write_all(Handle file, std::string_view bytes) override {
    if (auto answer = faults_.call(Verb::write_all))
      return injected(*answer);
    return Disk::write_all(file, bytes);
  }
  Status close(Handle file) override {
    auto answer = faults_.call(Verb::close);
    Status status = Disk::close(file); // closed all the same
    return answer ? injected(*answer) : status;
  }
  bool holds(const std::string &path, std::string_view bytes) override {
    if (faults_.call(Verb::holds))
      return false;
    return Disk::holds(path, bytes);
  }
  Status carry_over(Handle file, const Look &from) override {
    if (auto answer = faults_.call(Verb::carry_over))
      return injected(*answer);
    return Disk::carry_over(file, from);
  }
  Status lock(const std::string &path, Handle file, FileId &id, Handle &lock) override {
    if (auto answer = faults_.call(Verb::lock))
      return injected(*answer);
    return Disk::lock(path, file, id, lock);
  }
  void unlock(Handle lock) override {
    faults_.call(Verb::unlock); // counted; a lock always goes with its handle
    Disk::unlock(lock);
  }
  Status rename_over(const std::string &from, Handle lock, const std::string &to) override {
    if (auto answer = faults_.call(Verb::rename_over))
      return injected(*answer);
    return Disk::rename_over(from, lock, to);
  }
  void remove(const std::string &path, const FileId &id) override {
    if (!faults_.call(Verb::remove))
      Disk::remove(path, id);
  }
  void remove_leftover(const std::string &path) override {
    if (!faults_.call(Verb::remove_leftover))
      Disk::remove_leftover(path);
  }
  void list(const std::string &folder,
            const std::function<void(std::string_view name)> &each) override {
    if (!faults_.call(Verb::list))
      Disk::list(folder, each);
  }

private:
  Faults faults_;
};

} // namespace kolvex::testing
