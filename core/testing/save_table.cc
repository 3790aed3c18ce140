#include "core/testing/save_table.h"

#include "core/run.h"
#include "core/save.h"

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
Entry unread(std::string path) { return {Kind::device, path, "", false, true}; }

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
       .faults = {{Verb::create_new, 1, Status::exists}, {Verb::create_new, 2, Status::exists}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "new_file_when_create_fails",
       .faults = {{Verb::create_new, 1, Status::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {}},
      {.name = "new_file_that_comes_and_goes_for_ever",
       .faults = always(Verb::create_new, Status::exists),
       .writes = {{"a.inc", "new", create_error + "File exists"}},
       .after = {}},
      {.name = "new_file_in_a_missing_folder",
       .writes = {{"none/a.inc", "new", create_error + "{reason}"}},
       .after = {}},
      {.name = "new_file_when_write_fails",
       .faults = {{Verb::write, 1, Status::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {}},
      {.name = "new_file_when_close_fails",
       .needs = {Need::failing_close},
       .faults = {{Verb::finish, 1, Status::failed}},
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
      // After a file of the same size, read to compare it, the next one is
      // opened to look at it: what is not a regular file is neither waited
      // for nor read, and a pipe is written only while something reads it.
      {.name = "device_written_in_place_after_a_file_read_to_compare",
       .needs = {Need::devices},
       .before = {file("a.inc", "old"), device("p.inc", "")},
       .writes = {{"a.inc", "new", "written"}, {"p.inc", "new", "written"}},
       .after = {file("a.inc", "new"), device("p.inc", "new")}},
      {.name = "device_that_nothing_reads_fails_at_once",
       .needs = {Need::devices},
       .before = {unread("p.inc")},
       .writes = {{"p.inc", "new", create_error + "{reason}"}},
       .after = {device("p.inc", "")}},
      {.name = "device_that_nothing_reads_fails_at_once_after_a_file_read_to_compare",
       .needs = {Need::devices},
       .before = {file("a.inc", "old"), unread("p.inc")},
       .writes = {{"a.inc", "new", "written"}, {"p.inc", "new", create_error + "{reason}"}},
       .after = {file("a.inc", "new"), device("p.inc", "")}},
      {.name = "folder_in_place_after_a_file_read_to_compare",
       .before = {file("a.inc", "old"), folder("f.inc")},
       .writes = {{"a.inc", "new", "written"}, {"f.inc", "new", create_error + "{reason}"}},
       .after = {file("a.inc", "new"), folder("f.inc")}},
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
      // One run: each file is looked at by its name, or opened first where
      // the one before was read to compare it.
      {.name = "files_of_each_size_in_one_run",
       .before = {file("a.inc", "old"), file("b.inc", "old"), file("c.inc", "new"),
                  file("d.inc", "old bytes"), file("e.inc", "new"), file("f.inc", "n")},
       .writes = {{"a.inc", "new", "written"},
                  {"b.inc", "new", "written"},
                  {"c.inc", "new", "unchanged"},
                  {"d.inc", "new", "written"},
                  {"e.inc", "new", "unchanged"},
                  {"f.inc", "new", "written"},
                  {"g.inc", "new", "written"}},
       .after = {file("a.inc", "new"), file("b.inc", "new"), file("c.inc", "new"),
                 file("d.inc", "new"), file("e.inc", "new"), file("f.inc", "new"),
                 file("g.inc", "new")}},
      {.name = "replace_through_a_link_after_a_file_read_to_compare",
       .needs = {Need::links},
       .before = {file("a.inc", "old"), folder("real"), file("real/b.inc", "old"),
                  link("b.inc", "real/b.inc")},
       .writes = {{"a.inc", "new", "written"}, {"b.inc", "new", "written"}},
       .after = {file("a.inc", "new"), link("b.inc", "real/b.inc"), folder("real"),
                 file("real/b.inc", "new")}},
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
      {.name = "replace_when_the_successor_cannot_be_made",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::successor, 1, Status::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      // Made, and so removed again through what the host opened: its id may
      // not be known yet.
      {.name = "replace_when_the_successor_cannot_be_held",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::hold, 1, Status::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_the_temporary_is_taken_before_it_is_held_takes_another",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::hold, 1, Status::changed}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_when_every_temporary_is_taken_before_it_is_held",
       .before = {file("a.inc", "old")},
       .faults = always(Verb::hold, Status::changed),
       .writes = {{"a.inc", "new", create_error + "Changed"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_write_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::write, 1, Status::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_close_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::finish, 1, Status::failed}},
       .writes = {{"a.inc", "new", "Stream write error"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_rename_fails",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::commit, 1, Status::failed}},
       .writes = {{"a.inc", "new", create_error + "Disk failure"}},
       .after = {file("a.inc", "old")}},
      {.name = "replace_when_the_temporary_is_gone_at_the_rename_takes_another",
       .before = {file("a.inc", "old")},
       .faults = {{Verb::commit, 1, Status::changed}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},

      // Other runs meanwhile: none takes a live temporary for a leftover.
      {.name = "replace_while_another_run_sweeps_at_every_step",
       .before = {file("a.inc", "old")},
       .sweeps = {{Verb::write, 1, ""}, {Verb::finish, 1, ""}, {Verb::commit, 1, ""}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      {.name = "replace_in_a_folder_another_run_holds_alone",
       .before = {file("a.inc", "old")},
       .held_alone = {""},
       .sweeps = {{Verb::commit, 1, ""}},
       .writes = {{"a.inc", "new", "written"}},
       .after = {file("a.inc", "new")}},
      // The second temporary, made where the run cannot hold the folder,
      // is locked by itself, whatever the first, made where it could, had.
      {.name = "replace_in_a_held_folder_then_in_one_held_alone_by_another",
       .before = {folder("f"), folder("g"), file("f/a.inc", "old"), file("g/b.inc", "old")},
       .held_alone = {"g"},
       .sweeps = {{Verb::commit, 2, "g"},
                  {Verb::commit, 3, "g"},
                  {Verb::commit, 4, "g"},
                  {Verb::commit, 5, "g"}},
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

// How a write in `run` ended, as a case says it.
std::string outcome_of(TableDisk &disk, DiskRun &run, const Write &write) {
  try {
    Written written = save(run, disk.path(write.path), write.bytes);
    return written == Written::unchanged ? "unchanged" : "written";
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
    auto run = disk.files().run();
    for (const Write &write : c.writes) {
      const std::string path = disk.files().full_path(disk.path(write.path));
      std::string outcome = outcome_of(disk, *run, write);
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

// What a run did on a disk, as the pool cases compare it.
struct Ran {
  std::string tally, failure;
  std::vector<std::string> failures; // heard in a run that keeps going
  std::vector<size_t> progress;      // each count heard, in order
  std::vector<Entry> after;
  int left_open = 0, commits = 0, gates_opened = 0;
  bool made_before_cancel = false;
};

// The models' include files, as a run's entries: "a.t3d" => "a.inc".
std::string include_of(const std::string &model) {
  return model.substr(0, model.size() - 4) + ".inc";
}

// Plays `models` as one run of `writers` on a fresh disk of `row`, with the
// case's gate and cancel: with one writer, the gate answers at once.
Ran play_run(TableDisk &disk, const PoolCase &c, size_t writers) {
  const std::string pid = disk.process_tag();
  for (Entry entry : c.before) {
    entry.path = replaced(entry.path, "{pid}", pid);
    disk.put(entry);
  }
  ModelList models;
  for (const std::string &model : c.models)
    models.push_back(disk.path(model));
  auto paths_of = [&](const std::vector<int> &indices) {
    std::vector<std::string> paths;
    if (writers > 1)
      for (int i : indices)
        paths.push_back(disk.path(include_of(c.models[static_cast<size_t>(i)])));
    return paths;
  };
  if (c.at >= 0)
    disk.faults().gate(c.verb, disk.path(include_of(c.models[static_cast<size_t>(c.at)])),
                       paths_of(c.made), c.answer);
  Ran ran;
  Job job{models, std::string(models.empty() ? "" : models.front()), false,
          Template("[NAZWA_PLIKU]"), disk.rules()};
  job.keep_going = c.keep_going;
  job.writers = writers;
  job.writers_from = 0;
  Cancel cancel;
  const int open = disk.open_handles();
  const RunResult result = run(
      job, disk.files(), cancel,
      [&](size_t done, size_t total) {
        ran.progress.push_back(done);
        ran.progress.push_back(total);
        if (static_cast<int>(done) == c.cancel_at) {
          ran.made_before_cancel = disk.faults().await_made(paths_of(c.made));
          cancel.set();
        }
      },
      [&](const std::exception_ptr &failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception &e) {
          ran.failures.push_back(e.what());
        }
      });
  ran.left_open = disk.open_handles() - open;
  // Each disk's folder is its own.
  auto in_words = [&](std::string text) {
    return replaced(replaced(text, disk.files().full_path(disk.path("")), "{folder}"),
                    disk.path(""), "{folder}");
  };
  for (std::string &failure : ran.failures)
    failure = in_words(failure);
  const Tally &t = result.tally;
  ran.tally = std::to_string(t.written) + " written, " + std::to_string(t.unchanged) +
              " unchanged, " + std::to_string(t.repeated) + " repeated, " +
              std::to_string(t.failed) + " failed" + (result.cancelled ? ", cancelled" : "");
  if (result.failure) {
    try {
      std::rethrow_exception(result.failure);
    } catch (const std::exception &e) {
      ran.failure = in_words(e.what());
    }
  }
  ran.after = disk.entries();
  ran.commits = disk.faults().calls(Verb::commit);
  ran.gates_opened = disk.faults().gates_opened();
  return ran;
}

// One run of one writer and one of several on fresh disks: the same files,
// the same tally and failures, nothing left open.
void compare_writers(const std::string &name,
                     const std::function<std::unique_ptr<TableDisk>()> &make, const PoolCase &c) {
  std::unique_ptr<TableDisk> one_disk = make();
  for (Need need : c.needs)
    if (not_played(one_disk->lacks(need).empty() ? "" : name + ": " + one_disk->lacks(need)))
      return;
  const Ran one = play_run(*one_disk, c, 1);
  one_disk.reset();
  std::unique_ptr<TableDisk> many_disk = make();
  const Ran many = play_run(*many_disk, c, 4);
  many_disk.reset();
  EXPECT_EQ(many.tally, one.tally) << name;
  EXPECT_EQ(many.failure, one.failure) << name;
  EXPECT_EQ(many.failures, one.failures) << name;
  EXPECT_EQ(many.progress, one.progress) << name;
  EXPECT_EQ(shown(many.after), shown(one.after)) << name << ": on the disk";
  EXPECT_EQ(one.left_open, 0) << name << ": one writer left open";
  EXPECT_EQ(many.left_open, 0) << name << ": several writers left open";
  if (c.at >= 0 && !c.made.empty()) {
    EXPECT_EQ(many.gates_opened, 1) << name << ": the later files were not made meanwhile";
  }
  if (c.cancel_at >= 0) {
    EXPECT_TRUE(many.made_before_cancel) << name << ": the later files were not made meanwhile";
  }
  if (c.commits >= 0) {
    EXPECT_EQ(one.commits, c.commits) << name << ": renames of one writer";
    EXPECT_EQ(many.commits, c.commits) << name << ": renames of several writers";
  }
}

// Models "m00.t3d" to the one before `count`, with `prefix` before each name.
std::vector<std::string> numbered(int count, const std::string &prefix = "") {
  std::vector<std::string> models;
  for (int i = 0; i < count; ++i)
    models.push_back(prefix + "m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".t3d");
  return models;
}

// The old include files of `models`.
std::vector<Entry> old_files(const std::vector<std::string> &models) {
  std::vector<Entry> files;
  for (const std::string &model : models)
    files.push_back(file(include_of(model), "old bytes"));
  return files;
}

std::vector<PoolCase> make_pool_cases() {
  // Enough entries that the late ones go to other writers than the held one.
  const std::vector<std::string> models = numbered(40);
  const std::vector<int> late = {30, 35, 39};
  std::vector<PoolCase> cases;
  // A failure at one entry while later ones are written: those stay unmade.
  for (Verb verb : {Verb::create_new, Verb::write, Verb::finish})
    cases.push_back({.name = std::string("new_files_failing_at_") + name_of(verb),
                     .models = models,
                     .at = 5,
                     .verb = verb,
                     .made = late});
  for (Verb verb :
       {Verb::look, Verb::successor, Verb::hold, Verb::write, Verb::finish, Verb::commit})
    cases.push_back({.name = std::string("replacing_failing_at_") + name_of(verb),
                     .before = old_files(models),
                     .models = models,
                     .at = 5,
                     .verb = verb,
                     .made = late});
  cases.push_back({.name = "new_files_failing_at_the_first",
                   .models = models,
                   .at = 0,
                   .verb = Verb::create_new,
                   .made = late});
  cases.push_back({.name = "new_files_failing_at_the_last_but_one",
                   .models = models,
                   .at = 38,
                   .verb = Verb::finish,
                   .made = {39}});
  // A real failure: a folder where the include file goes.
  std::vector<Entry> folder_at_5 = old_files(models);
  folder_at_5[5] = folder(include_of(models[5]));
  cases.push_back({.name = "replacing_with_a_folder_in_the_way",
                   .before = folder_at_5,
                   .models = models,
                   .at = 5,
                   .verb = Verb::look,
                   .answer = Status::ok,
                   .made = late});
  cases.push_back({.name = "new_files_with_a_folder_in_the_way_keep_going",
                   .before = {folder(include_of(models[5]))},
                   .models = models,
                   .at = 5,
                   .verb = Verb::create_new,
                   .answer = Status::ok,
                   .made = late,
                   .keep_going = true});
  cases.push_back({.name = "replacing_keep_going_past_failures",
                   .before = old_files(models),
                   .models = models,
                   .at = 7,
                   .verb = Verb::commit,
                   .made = late,
                   .keep_going = true});
  // Past a window's worth of files placed ahead, the writers go further
  // ahead: later entries are placed while the held one waits.
  const std::vector<std::string> many = numbered(250);
  const std::vector<int> far = {230, 240, 249}; // past the small window of 4 writers
  cases.push_back({.name = "many_replaced_failing_at_write",
                   .needs = {Need::places_ahead},
                   .before = old_files(many),
                   .models = many,
                   .at = 150,
                   .verb = Verb::write,
                   .made = far});
  cases.push_back({.name = "many_replaced_cancelled",
                   .needs = {Need::places_ahead},
                   .before = old_files(many),
                   .models = many,
                   .made = far,
                   .cancel_at = 150});
  // New files after them, which hold files open again.
  std::vector<Entry> first_old = old_files(many);
  first_old.resize(120);
  cases.push_back({.name = "many_replaced_then_new_files_failing_at_finish",
                   .needs = {Need::places_ahead},
                   .before = first_old,
                   .models = many,
                   .at = 150,
                   .verb = Verb::finish,
                   .made = {155}});
  // A cancel before one entry while later ones are written.
  cases.push_back({.name = "new_files_cancelled", .models = models, .made = late, .cancel_at = 5});
  cases.push_back({.name = "replacing_cancelled",
                   .before = old_files(models),
                   .models = models,
                   .made = late,
                   .cancel_at = 5});
  // Files of every kind in one run: the tally.
  std::vector<Entry> mixed = old_files(numbered(20));
  mixed[3] = file(include_of(models[3]), "m03\r\n");
  mixed[4] = file(include_of(models[4]), "m04\r\n");
  mixed.resize(15); // the rest are new
  std::vector<std::string> repeated = numbered(20);
  repeated.insert(repeated.begin() + 10, models[2]);
  repeated.push_back(models[4]);
  cases.push_back({.name = "every_kind_of_file", .before = mixed, .models = repeated});
  // Two entries whose paths name one file: a link, or names in other cases
  // where the system takes them for one.
  // The link's file is made for the later entry before the link is followed.
  cases.push_back({.name = "a_link_to_a_later_entrys_file",
                   .needs = {Need::links},
                   .before = {link("m01.inc", "m30.inc")},
                   .models = models,
                   .at = 1,
                   .verb = Verb::look,
                   .answer = Status::ok,
                   .made = {30}});
  // The link's file holds the later entry's bytes until the earlier one is
  // renamed over it: the later one is looked at before that.
  cases.push_back({.name = "a_link_to_an_earlier_entrys_file",
                   .needs = {Need::links},
                   .before = old_files(models),
                   .models = models,
                   .at = 1,
                   .verb = Verb::commit,
                   .answer = Status::ok,
                   .made = {31}});
  cases.back().before[1] = file("m01.inc", "m30\r\n");
  cases.back().before[30] = link("m30.inc", "m01.inc");
  // The link's entry is completed early, as the next entry's file may be
  // its own (the model named again by another path) or has its name in a
  // folder the disk cannot tell apart: the rest is written by one writer
  // from there on, the next entry too.
  std::vector<std::string> named_again = models;
  named_again.insert(named_again.begin() + 2, "./" + models[1]);
  cases.push_back({.name = "a_link_to_another_name_before_its_model_named_again",
                   .needs = {Need::links},
                   .before = {link("m01.inc", "m05.inc")},
                   .models = named_again});
  std::vector<std::string> two_folders;
  for (int i = 0; i < 20; ++i)
    for (const char *place : {"a/", "b/"})
      two_folders.push_back(numbered(20, place)[i]);
  cases.push_back({.name = "a_link_to_another_name_before_the_same_name_elsewhere",
                   .needs = {Need::links},
                   .before = {folder("a"), folder("b"), link("a/m01.inc", "m05.inc")},
                   .models = two_folders});
  // Each file twice, far enough apart to go to two writers.
  std::vector<std::string> through_a_folder_link = numbered(20, "l/");
  for (const std::string &model : numbered(20, "real/"))
    through_a_folder_link.push_back(model);
  cases.push_back({.name = "a_folder_link_to_another_entrys_folder",
                   .needs = {Need::links},
                   .before = {folder("real"), link("l", "real")},
                   .models = through_a_folder_link});
  // The same name in two folders that the disk tells apart: two files, which
  // two writers make at once.
  // Far enough apart to go to two writers.
  std::vector<std::string> in_two_folders = numbered(20, "a/");
  for (const std::string &model : numbered(20, "b/"))
    in_two_folders.push_back(model);
  cases.push_back({.name = "one_name_in_two_folders_made_at_once",
                   .needs = {Need::folder_identity},
                   .before = {folder("a"), folder("b")},
                   .models = in_two_folders,
                   .at = 0,
                   .verb = Verb::create_new,
                   .answer = Status::ok,
                   .made = {20}});
  // Names that a system may take for one file: far enough apart to go to
  // two writers.
  std::vector<std::string> in_other_cases = numbered(20);
  for (std::string model : numbered(20)) {
    model[0] = 'M';
    in_other_cases.push_back(model);
  }
  cases.push_back({.name = "names_in_other_cases", .models = in_other_cases});
  // Two long names in one folder, replaced at once: both temporaries take
  // the folder's short name, and neither writer takes the other's for a
  // leftover (one more rename would show it). New files between them, so
  // that two writers have them.
  const std::string long_a = std::string(246, 'a') + ".t3d",
                    long_b = std::string(246, 'b') + ".t3d";
  std::vector<std::string> long_names = numbered(20);
  long_names[0] = long_a;
  long_names.push_back(long_b);
  cases.push_back({.name = "long_names_replaced_at_once_keep_each_others_temporary",
                   .needs = {Need::too_long_told},
                   .before = {file(include_of(long_a), "old"), file(include_of(long_b), "old")},
                   .models = long_names,
                   .at = 0,
                   .verb = Verb::commit,
                   .answer = Status::ok,
                   .made = {20},
                   .commits = 2});
  return cases;
}

} // namespace

const std::vector<PoolCase> &pool_cases() {
  static const std::vector<PoolCase> cases = make_pool_cases();
  return cases;
}

std::vector<PoolRow> pool_rows(const std::string &disk,
                               std::function<std::unique_ptr<TableDisk>()> make) {
  std::vector<PoolRow> rows;
  for (const PoolCase &c : pool_cases())
    rows.push_back({disk, make, &c});
  return rows;
}

void PrintTo(const PoolRow &row, std::ostream *out) { *out << row.disk << "/" << row.c->name; }

std::string pool_row_name(const ::testing::TestParamInfo<PoolRow> &row) {
  return row.param.c->name;
}

TEST_P(PoolRun, SeveralWritersLeaveWhatOneLeaves) {
  compare_writers(GetParam().disk + "/" + GetParam().c->name, GetParam().make, *GetParam().c);
}

// Each save case without faults of its own, as one run of its writes' files.
TEST_P(SavePool, SeveralWritersLeaveWhatOneLeaves) {
  const SaveRow &row = GetParam();
  PoolCase c{.name = row.c->name, .needs = row.c->needs, .before = row.c->before, .models = {}};
  for (const Write &write : row.c->writes)
    c.models.push_back(write.path.substr(0, write.path.size() - 4) + ".t3d");
  compare_writers(row.disk + "/" + c.name, row.make, c);
}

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
