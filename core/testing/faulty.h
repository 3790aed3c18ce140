// Faults on demand for any disk: each verb of the seam can give any answer
// at its Nth call, and another run can act just before it; with several
// writers, a verb on one include file can wait until others have made
// theirs. It wraps a disk (the memory disk, or a real host's), so the same
// faults reach every disk.
#pragma once

#include "core/disk.h"

#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kolvex::testing {

// The verbs of the seam, declared here once: of a run, then of the objects
// that its verbs give (a new file, a device, a successor).
#define KOLVEX_DISK_VERBS(X)                                                                       \
  X(look)                                                                                          \
  X(holds)                                                                                         \
  X(create_new)                                                                                    \
  X(open_in_place)                                                                                 \
  X(successor)                                                                                     \
  X(list)                                                                                          \
  X(remove_leftover)                                                                               \
  X(hold)                                                                                          \
  X(write)                                                                                         \
  X(finish)                                                                                        \
  X(commit) /* a rename, or an exchange ahead of it */

enum class Verb {
#define KOLVEX_VERB_NAME(verb) verb,
  KOLVEX_DISK_VERBS(KOLVEX_VERB_NAME)
#undef KOLVEX_VERB_NAME
};
inline constexpr Verb all_verbs[] = {
#define KOLVEX_VERB_VALUE(verb) Verb::verb,
    KOLVEX_DISK_VERBS(KOLVEX_VERB_VALUE)
#undef KOLVEX_VERB_VALUE
};
/// Verb::remove_leftover => "remove_leftover"
const char *name_of(Verb verb);

/// How a verb that is made to fail answers. Verbs that answer nothing
/// (list, remove_leftover) then do nothing, and holds says no; an object
/// whose hold, write, finish or commit fails is let go as it stands.
using Answer = Status::Code;
inline constexpr Answer answers[] = {Status::exists, Status::too_long, Status::changed,
                                     Status::failed};
/// Status::too_long => "too long"
const char *name_of(Answer answer);

/// The faults and actions asked for, and the calls of each verb so far.
class Faults {
public:
  /// The Nth call (from 1) of `verb` answers `answer` instead of working.
  void fail(Verb verb, int nth, Answer answer = Status::failed) {
    faults_.push_back({verb, nth, answer});
  }
  /// Runs `action` just before the Nth call of `verb` does its work, as
  /// another run would.
  void before(Verb verb, int nth, std::function<void()> action) {
    actions_.push_back({verb, nth, std::move(action)});
  }
  /// The call of `verb` for the include file `path` waits until each of
  /// `made` has had its file made (a new file or a successor), for 10
  /// seconds at most, then answers `answer` (`ok`: works). Calls of several
  /// writers are counted in the order they come.
  void gate(Verb verb, std::string path, std::vector<std::string> made,
            Answer answer = Status::failed);
  /// Waits until each of `paths` has had its file made, for 10 seconds at
  /// most: whether they were.
  bool await_made(const std::vector<std::string> &paths);
  /// How many gates opened because their files were made, not by their time.
  int gates_opened() const;
  int calls(Verb verb) const;

  /// Counts a call of `verb` for the include file `path` and runs what comes
  /// before it; the answer when it is one that fails, with its text.
  std::optional<Status> call(Verb verb, const std::string &path);
  /// Takes back the last call of `verb`, which did not happen after all: the
  /// next one is counted as it.
  void uncall(Verb verb);
  /// Tells that a file was made for the include file `path`.
  void made(const std::string &path);

private:
  mutable std::mutex mutex_; // of all below
  std::condition_variable changed_;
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
  struct Gate {
    Verb verb;
    std::string path;
    std::vector<std::string> made;
    Answer answer;
    bool passed = false;
  };
  std::vector<Gate> gates_;
  std::set<std::string> made_;
  int gates_opened_ = 0;
};

/// `inner`, any disk, with the faults of Faults: every verb of its runs and
/// of their objects is counted and may be made to fail; else the inner
/// disk's own verb works.
class FaultyDisk final : public Disk, public Faults {
public:
  explicit FaultyDisk(Disk &inner) : Disk(inner.language()), inner_(inner) {}

  using Disk::read;
  std::string read(const std::string &path, const Cancel &cancel) override {
    return inner_.read(path, cancel);
  }
  std::string full_path(std::string_view path) override { return inner_.full_path(path); }
  std::unique_ptr<DiskRun> run() override;
  size_t writers(const std::string &path) override { return inner_.writers(path); }
  std::string folder_identity(const std::string &path) override {
    return inner_.folder_identity(path);
  }

private:
  Disk &inner_;
};

} // namespace kolvex::testing
