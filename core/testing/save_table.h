// The save cases, one table for every disk: each branch of the save policy,
// and each fault a host has had, as data (what is there, which verb fails
// when, what another run does meanwhile, and what is there afterwards), run
// against any disk through the few acts of TableDisk.
#pragma once

#include "core/disk.h"
#include "core/path.h"
#include "core/testing/faulty.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::testing {

/// One thing on a disk, by its path below the case's folder, "/" between
/// names. "{pid}" in a path stands for the number that names this run's
/// temporaries.
struct Entry {
  enum Kind { file, folder, link, device } kind = file;
  std::string path;
  std::string bytes; // a file's, what a device was sent, a link's text
  /// Before a case only: a temporary that another run, still alive, holds.
  bool live = false;
  /// Before a case only: a device that nothing reads (a pipe without a
  /// reader), which cannot be written.
  bool unread = false;
};

/// What a case needs of a disk beyond files and folders.
enum class Need {
  links,           // symbolic links, one to a file not there yet among them
  devices,         // a device or a pipe where an include file goes
  failing_close,   // closing a new file can report a failed write
  too_long_told,   // a name too long for its folder fails as that, not as another failure
  folder_identity, // the disk tells which folder a path goes to, through links too
  places_ahead,    // a successor is put in its file's place ahead, undone if let go
};

/// One write of a case and how it ends: "written", "unchanged", or the
/// message, "{path}" standing for the full path it shows; a message ending
/// in "{reason}" is the system's own text there.
struct Write {
  std::string path, bytes, outcome;
};

struct Fault {
  Verb verb;
  int nth;
  Answer answer;
};

/// Another run removing the leftovers of `folder` ("" the case's), just
/// before the Nth call of `verb`.
struct Sweep {
  Verb verb;
  int nth;
  std::string folder;
};

struct SaveCase {
  std::string name; // as a test's name: letters, digits and "_"
  std::vector<Need> needs = {};
  std::vector<Entry> before = {};
  std::vector<std::string> held_alone = {}; // folders another run holds alone throughout
  std::vector<Fault> faults = {};
  std::vector<Sweep> sweeps = {};
  std::vector<Write> writes = {}; // in one run
  std::vector<Entry> after = {};  // every entry
};

/// Every save case.
const std::vector<SaveCase> &save_cases();

/// A disk as the table sees it: fresh for each case, its files in a folder
/// of their own, the save policy over its verbs with Faults between them.
class TableDisk {
public:
  virtual ~TableDisk() = default;
  /// Where the writes go through: the disk with the faults between the
  /// save policy and it.
  virtual Disk &files() = 0;
  virtual Faults &faults() = 0;
  /// "" when this disk can give `need`, else why it cannot.
  virtual std::string lacks(Need need) = 0;
  /// The disk's path of `relative` ("" the case's folder).
  virtual std::string path(std::string_view relative) = 0;
  /// The number in this run's temporaries.
  virtual std::string process_tag() = 0;
  virtual void put(const Entry &entry) = 0;
  /// Holds `folder` as another run that removes leftovers does, until the
  /// disk goes; where runs hold no folders, nothing.
  virtual void hold_alone(const std::string &folder) = 0;
  /// Removes the temporaries in `folder` that another run may take for
  /// leftovers, as it would; what it removed.
  virtual std::vector<std::string> sweep(const std::string &folder) = 0;
  /// Every entry below the case's folder (no `live`), once other runs have
  /// let go of what they hold.
  virtual std::vector<Entry> entries() = 0;
  /// Files, folders and locks this process has open.
  virtual int open_handles() = 0;
  /// The rules of the disk's paths, for the runs of the pool cases.
  virtual Rules rules() { return {Style::posix, {}}; }
};

/// One case on one disk.
struct SaveRow {
  std::string disk;
  std::function<std::unique_ptr<TableDisk>()> make;
  const SaveCase *c;
};

/// Every case on the disk named `disk`, each made fresh by `make`.
std::vector<SaveRow> save_rows(const std::string &disk,
                               std::function<std::unique_ptr<TableDisk>()> make);
/// The cases without faults of their own, each to be played again with
/// every verb answering each way at every call it gets.
std::vector<SaveRow> fault_rows(const std::string &disk,
                                std::function<std::unique_ptr<TableDisk>()> make);
/// "Linux/replace_when_lock_fails"
void PrintTo(const SaveRow &row, std::ostream *out);
/// The case's name, for INSTANTIATE_TEST_SUITE_P.
std::string row_name(const ::testing::TestParamInfo<SaveRow> &row);

/// The test of one row: each disk's tests instantiate it,
///   INSTANTIATE_TEST_SUITE_P(Linux, SaveTable, ValuesIn(save_rows(...)), row_name)
/// so that a failure names "Linux/SaveTable.Case/replace_when_lock_fails".
class SaveTable : public ::testing::TestWithParam<SaveRow> {};
/// The test of fault_rows(): whatever fails, a write either ends as without
/// the fault or fails, no file that existed is lost, nothing of the run's is
/// left, and nothing stays open.
class SaveFaults : public ::testing::TestWithParam<SaveRow> {};
/// The test of every case as one run with several writers: it leaves the
/// files that one writer leaves, with the same outcomes.
class SavePool : public ::testing::TestWithParam<SaveRow> {};

/// A run of include files, one entry a model, with several writers at once
/// and one of them held back until later ones have made their files.
struct PoolCase {
  std::string name;
  std::vector<Need> needs = {};
  std::vector<Entry> before = {};
  std::vector<std::string> models; // "a.t3d", below the case's folder
  /// The verb of the include file of `models[at]` that waits until those of
  /// `made` (indices) have made their files, then answers `answer`; none
  /// when `at` is negative.
  int at = -1;
  Verb verb = Verb::write;
  Answer answer = Status::failed;
  std::vector<int> made = {};
  /// Cancelled before the entry `cancel_at`, once those of `made` have made
  /// their files; never when negative.
  int cancel_at = -1;
  bool keep_going = false;
  /// How many renames a run makes, where it matters: one more shows a
  /// temporary that another writer took for a leftover.
  int commits = -1;
};

/// Every pool case.
const std::vector<PoolCase> &pool_cases();
/// One pool case on one disk.
struct PoolRow {
  std::string disk;
  std::function<std::unique_ptr<TableDisk>()> make;
  const PoolCase *c;
};
std::vector<PoolRow> pool_rows(const std::string &disk,
                               std::function<std::unique_ptr<TableDisk>()> make);
void PrintTo(const PoolRow &row, std::ostream *out);
std::string pool_row_name(const ::testing::TestParamInfo<PoolRow> &row);
/// The test of a pool row: several writers leave the files, the tally, the
/// failures and the cancel of one writer, and nothing open.
class PoolRun : public ::testing::TestWithParam<PoolRow> {};

} // namespace kolvex::testing
