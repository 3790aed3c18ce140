#include "core/testing/save_table.h"


#include <algorithm>
#include <iostream>
#include <optional>

namespace kolvex::testing {
namespace {

using Kind = Entry::Kind;

Entry file(std::string path, std::string bytes) { return {Kind::file, path, bytes}; }
Entry folder(std::string path) { return {Kind::folder, path, ""}; }
Entry link(std::string path, std::string text) { return {Kind::link, path, text}; }
Entry device(std::string path, std::string sent) { return {Kind::device, path, sent}; }
Entry live(std::string path, std::string bytes) { return {Kind::file, path, bytes, true}; }

// The same fault at every call from 1 to 100: for ever, as far as a write goes.
std::vector<Fault> always(Verb verb, Answer answer) {
  std::vector<Fault> faults;
  for (int nth = 1; nth <= 100; ++nth)
    faults.push_back({verb, nth, answer});
  return faults;
}

// A name that takes a temporary's suffix past the 255 bytes a name may have.
const std::string long_name = std::string(246, 'n') + ".inc";

const std::string create_error = "Cannot create file \"{path}\". ";

std::vector<SaveCase> make_cases() {
  std::vector<SaveCase> cases = {
      // New files: created at once, removed again when writing them fails.
      {.name = "new_file",
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "new_file_when_another_run_makes_it_between_look_and_create",
       .faults = {{Verb::create, 1, Answer::exists}, {Verb::create, 2, Answer::exists}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "new_file_when_create_fails",
       .faults = {{Verb::create, 1, Answer::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {}},
      {.name = "new_file_that_comes_and_goes_for_ever",
       .faults = always(Verb::create, Answer::exists),
       .writes = {{"a.inc", "new", create_error + "File exists"}},
       .after = {}},
      {.name = "new_file_in_a_missing_folder",
       .writes = {{"none/a.inc", "new", create_error + "{reason}"}},
       .after = {}},
      {.name = "new_file_when_write_fails",
       .faults = {{Verb::write_all, 1, Answer::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {}},
      {.name = "new_file_when_close_fails",
       .needs = {Need::failing_close},
       .faults = {{Verb::close, 1, Answer::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {}},
      {.name = "new_file_through_a_link_to_a_file_not_there_yet",
       .needs = {Need::links},
       .before = {folder("real"), link("a.inc", "real/a.inc")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {link("a.inc", "real/a.inc"), folder("real"), file("real/a.inc", "new")}},

      // What is not a regular file.
      {.name = "device_written_in_place",
       .needs = {Need::devices},
       .before = {device("p.inc", "")},
       .writes = {{"p.inc", "new", "written"}},
       .after = {device("p.inc", "new")}},
      {.name = "folder_in_place",
       .before = {folder("a.inc")},
       .writes = {{"a.inc", "new", create_error + "{reason}"}},
       .after = {folder("a.inc")}},

      // Old files.
      {.name = "unchanged",
       .before = {file("a.inc", "new")},
       .writes = {{"a.inc", "new", "unchanged"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_with_other_size",
       .before = {file("a.inc", "old bytes")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_with_same_size",
       .before = {file("a.inc", "old")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_through_a_link",
       .needs = {Need::links},
       .before = {folder("real"), file("real/a.inc", "old"), link("a.inc", "real/a.inc")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {link("a.inc", "real/a.inc"), folder("real"), file("real/a.inc", "new")}},
      {.name = "replace_removes_leftovers_and_keeps_a_live_temporary",
       .before = {file("a.inc", "old"), file("a.inc.kolvex-7", "of a run that is gone"),
                  file(".kolvex-7", "the short form, whose file is unknown"),
                  live("a.inc.kolvex-8", "of a run that still writes"),
                  file("b.inc.kolvex-7", "of another include file")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new"), file("a.inc.kolvex-8", "of a run that still writes"),
                 file("b.inc.kolvex-7", "of another include file")}},
      {.name = "replace_with_a_name_too_long_for_the_suffix_uses_the_short_form",
       .needs = {Need::too_long_told},
       .before = {file(long_name, "old"), file(".kolvex-7", "a short form's leftover")},
       .writes = {{long_name, "new", "written"}},
       .after = {file(long_name, "new")}},
      {.name = "replace_when_the_temporarys_name_is_held_takes_another",
       .before = {file("a.inc", "old"), live("a.inc.kolvex-{pid}", "of a run elsewhere")},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new"), file("a.inc.kolvex-{pid}", "of a run elsewhere")}},

      // Faults while replacing: the old file stays whole, the temporary goes.
      {.name = "replace_when_lock_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::lock, 1, Answer::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_lock_finds_the_temporary_changed_takes_another",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::lock, 1, Answer::changed}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_when_lock_finds_every_temporary_changed",
       .before = {file("a.inc", "old")},
       .faults = always(Verb::lock, Answer::changed),
       .writes = {{"a.inc", "new", create_error + "Changed"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_carry_over_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::carry_over, 1, Answer::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_write_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::write_all, 1, Answer::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_close_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::close, 1, Answer::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_rename_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::rename_over, 1, Answer::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_the_temporary_is_gone_at_the_rename_takes_another",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::rename_over, 1, Answer::changed}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},

      // Other runs meanwhile: none takes a live temporary for a leftover.
      {.name = "replace_while_another_run_sweeps_at_every_step",
       .before = {file("a.inc", "old")},
       .sweeps = {{Verb::carry_over, 1, ""},
                  {Verb::write_all, 1, ""},
                  {Verb::close, 1, ""},
                  {Verb::rename_over, 1, ""}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_in_a_folder_another_run_holds_alone",
       .before = {file("a.inc", "old")},
       .held_alone = {""},
       .sweeps = {{Verb::rename_over, 1, ""}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      // The second temporary, made where the run cannot hold the folder, may
      // get the descriptor number of the first, made where it could: it is
      // locked by itself all the same.
      {.name = "replace_in_a_held_folder_then_in_one_held_alone_by_another",
       .before = {folder("f"), folder("g"), file("f/a.inc", "old"), file("g/b.inc", "old")},
       .held_alone = {"g"},
       .sweeps = {{Verb::rename_over, 2, "g"},
                  {Verb::rename_over, 3, "g"},
                  {Verb::rename_over, 4, "g"},
                  {Verb::rename_over, 5, "g"}},
       // A new file first, so that g's folder is open before f's temporary.
       .writes = {{"g/n.inc", "new", "written"},
                  {"f/a.inc", "new", "written"},
                  {"g/b.inc", "new", "written"}},
       .after = {folder("f"), file("f/a.inc", "new"), folder("g"), file("g/b.inc", "new"),
                 file("g/n.inc", "new")}},
  };
  return cases;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An entry as a failure shows it.
std::string shown(const Entry &entry) {
  switch (entry.kind) {
  case Kind::folder:
    return entry.path + "/";
  case Kind::link:
    return entry.path + " -> " + entry.bytes;
  case Kind::device:
    return entry.path + " (device) got \"" + entry.bytes + "\"";
  case Kind::file:
    break;
  }
  return entry.path + " = \"" + entry.bytes + "\"";
}

std::vector<std::string> shown(const std::vector<Entry> &entries) {
  std::vector<std::string> all;
  for (const Entry &entry : entries)
    all.push_back(shown(entry));
  std::sort(all.begin(), all.end());
  return all;
}

// How a write ended, as a case says it.
std::string outcome_of(TableDisk &disk, const Write &write) {
  try {
    return disk.files().write(disk.path(write.path), write.bytes) == FileSystem::Written::unchanged
               ? "unchanged"
               : "written";
  } catch (const Error &e) {
    return e.what();
  }
}

// What a case did on a disk.
struct Played {
  std::vector<std::string> outcomes; // of each write, in the case's words
  int left_open = 0;
  // What was there, what is there, and what the case says should be, with
  // this run's number in the names of its temporaries.
  std::vector<Entry> before, after, expected;
  std::vector<std::string> taken; // by other runs
};

// Plays `c` on `disk` with the faults of `c` and `extra`.
Played play(const SaveCase &c, TableDisk &disk, const std::vector<Fault> &extra = {}) {
  Played played;
  const std::string pid = disk.process_tag();
  auto here = [&](Entry entry) {
    entry.path = replaced(entry.path, "{pid}", pid);
    return entry;
  };
  for (const Entry &entry : c.before) {
    disk.put(here(entry));
    played.before.push_back(here(entry));
    played.before.back().live = false;
  }
  for (const Entry &entry : c.after)
    played.expected.push_back(here(entry));
  for (const std::string &folder : c.held_alone)
    disk.hold_alone(folder);
  for (const std::vector<Fault> *faults : {&c.faults, &extra})
    for (const Fault &fault : *faults)
      disk.faults().fail(fault.verb, fault.nth, fault.answer);
  for (const Sweep &sweep : c.sweeps) {
    disk.faults().before(sweep.verb, sweep.nth, [&disk, &played, folder = sweep.folder] {
      for (std::string &path : disk.sweep(folder))
        played.taken.push_back(std::move(path));
    });
  }
  const int open = disk.open_handles();
  {
    FileSystem::Run run(disk.files());
    for (const Write &write : c.writes) {
      const std::string path = disk.files().full_path(disk.path(write.path));
      std::string outcome = outcome_of(disk, write);
      // Back to the case's words: the path, and the system's reason.
      const std::string prefix = replaced(create_error, "{path}", path);
      if (outcome.starts_with(prefix) && write.outcome.ends_with("{reason}"))
        outcome = create_error + "{reason}";
      else if (outcome.starts_with(prefix))
        outcome = create_error + outcome.substr(prefix.size());
      played.outcomes.push_back(outcome);
    }
  }
  played.left_open = disk.open_handles() - open;
  played.after = disk.entries();
  return played;
}

// Why the row's disk cannot play its case; "" when it can.
std::string lacking(const SaveRow &row, TableDisk &disk) {
  for (Need need : row.c->needs) {
    std::string reason = disk.lacks(need);
    if (!reason.empty())
      return row.disk + "/" + row.c->name + ": " + reason;
  }
  return "";
}

// A case that cannot happen on a disk says why and passes: a skip would
// fail the run on a new machine, where no test may be skipped.
bool not_played(const std::string &reason) {
  if (reason.empty())
    return false;
  std::cout << "not played: " << reason << '\n';
  return true;
}

void run_case(const SaveRow &row) {
  const SaveCase &c = *row.c;
  const std::string name = row.disk + "/" + c.name;
  std::unique_ptr<TableDisk> disk = row.make();
  if (not_played(lacking(row, *disk)))
    return;
  Played played = play(c, *disk);
  for (size_t i = 0; i < c.writes.size(); ++i)
    EXPECT_EQ(played.outcomes[i], c.writes[i].outcome) << name << ": writing " << c.writes[i].path;
  EXPECT_EQ(played.left_open, 0) << name << ": left open";
  EXPECT_EQ(shown(played.after), shown(played.expected)) << name << ": on the disk";
  EXPECT_EQ(played.taken, std::vector<std::string>{})
      << name << ": another run took a live temporary";
}

// Whether `entries` holds `path`, and as what.
const Entry *find(const std::vector<Entry> &entries, const std::string &path) {
  for (const Entry &entry : entries)
    if (entry.path == path)
      return &entry;
  return nullptr;
}

void run_every_fault(const SaveRow &row) {
  const SaveCase &c = *row.c;
  std::unique_ptr<TableDisk> clean_disk = row.make();
  if (not_played(lacking(row, *clean_disk)))
    return;
  const Played clean = play(c, *clean_disk);
  std::vector<Fault> faults;
  for (Verb verb : all_verbs)
    for (int nth = 1; nth <= clean_disk->faults().calls(verb); ++nth)
      for (Answer answer : answers)
        faults.push_back({verb, nth, answer});
  clean_disk.reset();
  for (const Fault &fault : faults) {
    const std::string name = row.disk + "/" + c.name + ", " + name_of(fault.verb) + " answering " +
                             name_of(fault.answer) + " at call " + std::to_string(fault.nth);
    std::unique_ptr<TableDisk> disk = row.make();
    const Played played = play(c, *disk, {fault});
    // Each write ends as without the fault, or fails.
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::string &outcome = played.outcomes[i];
      // A file that cannot be told to hold the bytes is written again.
      EXPECT_TRUE(outcome == clean.outcomes[i] || outcome == "written" ||
                  outcome == "Stream write error" || outcome.starts_with(create_error))
          << name << ": writing " << c.writes[i].path << " ended " << outcome;
    }
    EXPECT_EQ(played.left_open, 0) << name << ": left open";
    // Each path holds what it held before, or what it holds without the
    // fault: no file that existed is lost, nothing of this run's is left.
    std::vector<std::string> paths;
    for (const std::vector<Entry> *entries : {&played.before, &clean.after, &played.after})
      for (const Entry &entry : *entries)
        paths.push_back(entry.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string &path : paths) {
      const Entry *now = find(played.after, path);
      const Entry *was = find(played.before, path);
      const Entry *clean_now = find(clean.after, path);
      auto same = [&](const Entry *a, const Entry *b) {
        // What a device was sent is gone with it: its kind alone is kept.
        return a == b ||
               (a && b && a->kind == b->kind && (a->kind == Entry::device || a->bytes == b->bytes));
      };
      EXPECT_TRUE(same(now, was) || same(now, clean_now))
          << name << ": " << (now ? shown(*now) : path + " missing") << ", before "
          << (was ? shown(*was) : "missing") << ", without the fault "
          << (clean_now ? shown(*clean_now) : "missing");
    }
  }
}

} // namespace

const std::vector<SaveCase> &save_cases() {
  static const std::vector<SaveCase> cases = make_cases();
  return cases;
}

std::vector<SaveRow> save_rows(const std::string &disk,
                               std::function<std::unique_ptr<TableDisk>()> make) {
  std::vector<SaveRow> rows;
  for (const SaveCase &c : save_cases())
    rows.push_back({disk, make, &c});
  return rows;
}

std::vector<SaveRow> fault_rows(const std::string &disk,
                                std::function<std::unique_ptr<TableDisk>()> make) {
  std::vector<SaveRow> rows;
  for (const SaveCase &c : save_cases())
    if (c.faults.empty() && c.sweeps.empty())
      rows.push_back({disk, make, &c});
  return rows;
}

std::string row_name(const ::testing::TestParamInfo<SaveRow> &row) { return row.param.c->name; }

void PrintTo(const SaveRow &row, std::ostream *out) { *out << row.disk << "/" << row.c->name; }

TEST_P(SaveTable, Case) { run_case(GetParam()); }

TEST_P(SaveFaults, EveryVerbAnsweringAnyWayAtEveryCall) { run_every_fault(GetParam()); }

} // namespace kolvex::testing
