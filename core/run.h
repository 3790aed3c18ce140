// One run of a job: the include files of a choice written one by one, with
// its progress, one way to cancel it and a result that says how far it got.
// Every front end runs its jobs here.
#pragma once

#include "core/cancel.h"
#include "core/disk.h"
#include "core/generate.h"
#include "core/models.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex {

/// The entries of a job, kept by whoever made it: the models of a list, or
/// the bytes of a list file, whose lines are taken one by one as they are
/// cut and never kept as a list.
class Entries {
public:
  Entries(const ModelList &models) : models_(&models) {}
  static Entries listed(std::string_view list_bytes) { return Entries(list_bytes); }

  /// How many there are; a list file's lines are counted by cutting them.
  size_t count(const Rules &rules) const;
  /// Calls `each` with every entry, in order, until it returns false.
  void for_each(const Rules &rules, const std::function<bool(std::string_view)> &each) const;

private:
  explicit Entries(std::string_view list_bytes) : list_bytes_(list_bytes) {}

  const ModelList *models_ = nullptr; // null for a list file's bytes
  std::string_view list_bytes_;
};

/// What a run writes: one include file per entry, the template's bytes for
/// its base name, in the folder that `list_file_mode` selects (the folder of
/// `chosen_path`, the list file, when true; else the entry's own).
struct Job {
  Entries entries;
  std::string chosen_path;
  bool list_file_mode = false;
  Template file_template{std::string_view()};
  Rules rules;
  /// Whether an include file that fails is counted and the run goes on with
  /// the next; a template the code page cannot hold, memory that runs out
  /// and a cancel still end the run.
  bool keep_going = false;
  /// How many writers make include files at once: 0 for as many as the disk
  /// gains from where the first include file goes, at most 8, and one below
  /// `writers_from` entries. Tests set both.
  size_t writers = 0;
  size_t writers_from = 1000;
};

/// Told before each include file how many are done out of how many.
using Progress = std::function<void(size_t done, size_t total)>;
/// Told of each include file that failed in a run that keeps going.
using Failed = std::function<void(const std::exception_ptr &failure)>;

/// How far a run got: the include files written (new or replaced), those
/// that already held their bytes, the entries whose include file an
/// earlier entry of the run had (its bytes the same, left as that one made
/// it), and those that failed in a run that kept going; the entries not
/// reached, skipped, are the rest.
struct Tally {
  size_t written = 0, unchanged = 0, repeated = 0, failed = 0;
  size_t done() const { return written + unchanged + repeated + failed; }
};

/// How a run ended: its tally, what failed (null when nothing did) and
/// whether a cancel stopped it before its last entry.
struct RunResult {
  Tally tally;
  std::exception_ptr failure;
  bool cancelled = false;
};

/// Writes the include files of `job` on `disk`, in order, each path once,
/// as one writer would even where several write at once:
/// an entry whose include file's path an earlier entry had is repeated, and
/// not written again. Before each
/// file `progress`, when given, hears how far the run is; a cancel requested
/// by then stops the run there. A failure ends the run at its entry: the
/// earlier files stay written, the later ones are not; in a job that keeps
/// going, `failed` hears of it instead and the run goes on. Nothing throws
/// out: the failure that ended the run is in the result.
RunResult run(const Job &job, Disk &disk, const Cancel &cancel, const Progress &progress = {},
              const Failed &failed = {});

/// The full path of every include file that `job` writes, in order, for a
/// dry run: nothing is written, the template plays no part. `each` stops
/// them by returning false. A failure throws.
void for_each_include_path(const Job &job, Disk &disk,
                           const std::function<bool(const std::string &path)> &each);

} // namespace kolvex
