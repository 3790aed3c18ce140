/*
 * Checks the messages, temporary names and saving policy behind save() by running it on a disk
 * held in memory. Tests set up a MemoryDisk and then save either directly to it or through a
 * FaultyDisk wrapped around it, which can give a chosen answer, or run a hook, at the nth call of
 * a verb. Hooks stand in for other runs that act between two steps. Tables hold the cases, and the
 * results are read back from the MemoryDisk: its paths, bytes, modes and open files. Faults and
 * hooks have to be set before the save they are meant for.
 */
#include "core/save.h"

#include "core/testing/faulty.h"
#include "core/testing/memory_disk.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kolvex {
namespace {

// Trimming works from the end only, so the stop inside "a.b" stays. Mixed endings such as ". . \t"
// go as a whole, and a text of nothing but such characters becomes empty.
TEST(TrimSystemText, DropsTrailingSpacesControlsAndFullStops) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"File not found.\r\n", "File not found"},
      {"Odmowa dost\xEApu. . \t", "Odmowa dost\xEApu"},
      {"a.b", "a.b"},
      {" ...", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    // PrintToString escapes the control characters, so a failing case with "\r\n" stays readable
    // in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim_system_text(c.text), c.trimmed);
  }
}

TEST(Messages, NameTheFileInQuotes) {
  EXPECT_STREQ(open_error("/l/models.txt", "No such file or directory").what(),
               "Cannot open file \"/l/models.txt\". No such file or directory");
  // The backslashes of a path go into the message as they are, neither doubled nor turned into
  // slashes.
  EXPECT_STREQ(create_error("C:\\m\\a.inc", "Access is denied").what(),
               "Cannot create file \"C:\\m\\a.inc\". Access is denied");
  // A write error is split in two: what() is the same fixed text for any file, while the path and
  // the reason are in where(). With an empty reason, where() ends at the closing quote, without
  // the full stop.
  const Error full = stream_write_error("/m/a.inc", "No space left on device");
  EXPECT_STREQ(full.what(), "Stream write error");
  EXPECT_EQ(full.where(), " on \"/m/a.inc\". No space left on device");
  EXPECT_EQ(stream_write_error("/m/a.inc", "").where(), " on \"/m/a.inc\"");
}

// The last byte decides, compared with "." (0x2E) as an unsigned value: "/" is 0x2F and gets a
// stop, "-" is 0x2D and a quote is 0x22, so they get none. 0xEA gets one, which a signed
// comparison would miss. An empty message stays empty.
TEST(ReportText, AddsAFullStopAfterACharacterThatSortsAfterOne) {
  struct Case {
    std::string_view message, text;
  } cases[] = {
      {"Stream write error", "Stream write error."},
      {"ends in a full stop.", "ends in a full stop."},
      {"ends in a digit 7", "ends in a digit 7."},
      {"ends in a slash/", "ends in a slash/."},
      {"ends in a hyphen-", "ends in a hyphen-"},
      {"ends in a quote\"", "ends in a quote\""},
      {"ends in \xEA", "ends in \xEA."},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.message));
    EXPECT_EQ(report_text(c.message), c.text);
  }
}

// Saving, on a disk in memory that fails any verb at any call.

using testing::FaultyDisk;
using testing::MemoryDisk;
using testing::Verb;
using Node = MemoryDisk::Node;

// A memory disk, and the same disk with faults on demand.
struct Faulted {
  explicit Faulted(Style style, Language language = Language::english)
      : disk(style, language), faults(disk) {}
  // Has to be declared before faults: members are constructed in the order of their declaration,
  // and faults is built on this disk.
  MemoryDisk disk;
  FaultyDisk faults;
};

// The disk as one case starts it, in one path style.
struct Layout {
  Style style;
  std::string folder, include; // the include file's folder and path
  // Only the joint gets the style's separator. On Windows in("real/a.inc") gives
  // "C:\m\real/a.inc", so preparing a path and looking it up should both go through this function
  // to get the same spelling.
  std::string in(std::string_view name) const {
    return folder + (style == Style::windows ? "\\" : "/") + std::string(name);
  }
};

// The preparation is a plain function pointer, so its lambda can capture nothing and works on its
// arguments alone. It runs again for every replay of the case and has to build the same disk each
// time.
struct SaveCase {
  const char *name;
  void (*prepare)(MemoryDisk &, const Layout &);
  const char *written; // where the bytes land, below the folder
};

// Five bytes long, which the cases below rely on: "old\r\n" has the same size with other content,
// and "old bytes\r\n" has another size.
constexpr std::string_view new_bytes = "new\r\n";

const SaveCase save_cases[] = {
    // New files.
    {"new", [](MemoryDisk &, const Layout &) {}, "a.inc"},
    {"link to a file not there yet",
     [](MemoryDisk &disk, const Layout &at) {
       // The folder is there but the link's target is not, so the save has to create the file at
       // the target.
       disk.put_folder(at.in("real"));
       disk.put(at.include, {Node::link, at.in("real/a.inc")});
     },
     "real/a.inc"},
    // Old files.
    {"replacing, other size",
     [](MemoryDisk &disk, const Layout &at) {
       // The mode is given explicitly because the test compares it with the mode found after the
       // save.
       disk.put(at.include, {Node::file, "old bytes\r\n", 0604, 0, 0});
     },
     "a.inc"},
    {"replacing, same size",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put(at.include, {Node::file, "old\r\n", 0604, 0, 0});
     },
     "a.inc"},
    {"the same bytes",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put(at.include, {Node::file, "new\r\n"});
     },
     "a.inc"},
    {"through a link",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put_folder(at.in("real"));
       disk.put(at.in("real/a.inc"), {Node::file, "old", 0640, 0, 0});
       // The include path is the link, while the bytes are expected in the file it points to. The
       // test therefore looks at "written" and not at the include path.
       disk.put(at.include, {Node::link, at.in("real/a.inc")});
     },
     "real/a.inc"},
    {"a device",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put(at.include, {Node::device, ""});
     },
     "a.inc"},
    {"leftovers beside it",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put_file(at.include, "old");
       disk.put_file(at.in("a.inc.kolvex-7"), "of a run that is gone");
       disk.put_file(at.in("a.inc.kolvex-8"), "of a run that still writes");
       // Marks this leftover as in use by a live run, unlike the one ending in 7, which nobody
       // holds.
       disk.hold(at.in("a.inc.kolvex-8"));
       disk.put_file(at.in("b.inc.kolvex-7"), "of another include file");
     },
     "a.inc"},
    {"a name too long for the temporary's suffix",
     [](MemoryDisk &disk, const Layout &at) {
       // "a.inc.kolvex-" alone takes 13 characters, one more than the limit, whatever number
       // follows. The short form ".kolvex-100" takes 11 and fits.
       disk.name_max = 12;
       disk.put_file(at.include, "old");
     },
     "a.inc"},
};

// What a failure of each verb ends in: a create error, a write error, or
// nothing when the policy can do without the verb.
const std::map<Verb, std::string> failure_of = {
    {Verb::look, "create"},          {Verb::holds, ""},           {Verb::create_new, "create"},
    {Verb::open_in_place, "create"}, {Verb::successor, "create"}, {Verb::list, ""},
    {Verb::remove_leftover, ""},     {Verb::hold, "create"},      {Verb::write, "write"},
    {Verb::finish, "write"},         {Verb::commit, "create"},
};

const Layout layouts[] = {
    {Style::posix, "/m", "/m/a.inc"},
    {Style::windows, "C:\\m", "C:\\m\\a.inc"},
};

// Matches the marker anywhere in a path, so it also finds held leftovers and those of other files.
// The result therefore means something only against a set taken before the save.
std::set<std::string> temporaries_on(const MemoryDisk &disk) {
  std::set<std::string> found;
  for (const std::string &path : disk.paths())
    if (path.find(".kolvex-") != std::string::npos)
      found.insert(path);
  return found;
}

// Every verb, at every call it gets in a clean run, answers each way once: a
// write either succeeds or fails with its message, and never loses the old
// file, leaves a temporary or an open file behind.
TEST(SavePolicy, EveryVerbAnsweringAnyWayAtEveryStepLosesNoFile) {
  for (const Layout &at : layouts) {
    for (const SaveCase &c : save_cases) {
      SCOPED_TRACE(std::string(c.name) + (at.style == Style::windows ? ", windows" : ", posix"));
      // Builds a fresh disk with call counts at zero, so that no replay sees what an earlier one
      // did. The pair lives on the heap because faults works through the address of the disk
      // beside it.
      auto prepared = [&] {
        auto faulted = std::make_unique<Faulted>(at.style);
        faulted->disk.put_folder(at.folder);
        c.prepare(faulted->disk, at);
        return faulted;
      };
      auto clean = prepared();
      const std::string written = at.in(c.written);
      const MemoryDisk &cleaned = clean->disk;
      // Copies the node instead of keeping the pointer, since the save that follows may replace or
      // change it. No value means that there was no file at the place where the bytes land.
      const std::optional<Node> before =
          cleaned.find(written) ? std::optional<Node>(*cleaned.find(written)) : std::nullopt;
      const std::set<std::string> temporaries_before = temporaries_on(cleaned);
      // The run without faults comes first: its call counts set how many replays each verb gets
      // below.
      save(clean->faults, at.include, new_bytes);
      ASSERT_NE(cleaned.find(written), nullptr);
      EXPECT_EQ(cleaned.find(written)->bytes, new_bytes);
      EXPECT_EQ(cleaned.open_files(), 0);
      std::set<std::string> temporaries_after = temporaries_on(cleaned);
      // Old leftovers may stay or go, but a temporary that was not there before is a failure.
      for (const std::string &path : temporaries_after)
        EXPECT_TRUE(temporaries_before.count(path)) << "left behind: " << path;

      for (Verb verb : testing::all_verbs) {
        // A verb that the clean run did not call has a count of zero and is skipped for this case.
        for (int nth = 1; nth <= clean->faults.calls(verb); ++nth) {
          for (testing::Answer answer : testing::answers) {
            SCOPED_TRACE(std::string(testing::name_of(verb)) + " answers " +
                         testing::name_of(answer) + " at call " + std::to_string(nth));
            auto faulted = prepared();
            // The fault is set after the preparation and before the save, so the nth call is
            // counted from the start of the save, as in the clean run.
            faulted->faults.fail(verb, nth, answer);
            std::string message =
                testing::message_of([&] { save(faulted->faults, at.include, new_bytes); });
            const MemoryDisk *disk = &faulted->disk;
            EXPECT_EQ(disk->open_files(), 0);
            for (const std::string &path : temporaries_on(*disk))
              EXPECT_TRUE(temporaries_before.count(path)) << "left behind: " << path;
            // at() throws for a verb that the table lacks, so a new verb that save() calls needs
            // an entry in failure_of.
            const std::string &failure = failure_of.at(verb);
            // Only an outright failure has a fixed outcome. The other answers may end in success
            // or in an error, and are held to the checks of the disk alone.
            if (answer == Status::failed) {
              if (failure.empty()) {
                EXPECT_EQ(message, "(no error)");
              } else {
                // The create error names the path that the caller gave, even when the bytes would
                // land elsewhere through a link. The write error shows no path here because what()
                // leaves it out.
                EXPECT_EQ(message, failure == "write"
                                       ? "Stream write error"
                                       : "Cannot create file \"" + at.include + "\". Disk failure");
              }
            }
            if (message == "(no error)") {
              ASSERT_NE(disk->find(written), nullptr);
              EXPECT_EQ(disk->find(written)->bytes, new_bytes);
              // The mode has to survive a replacement, while a new file has no earlier mode to
              // compare with.
              if (before) {
                EXPECT_EQ(disk->find(written)->mode, before->mode);
              }
              continue;
            }
            // The name is compared as a string_view because == between two char pointers would
            // compare addresses.
            if (std::string_view(c.name) == "a device")
              continue; // written in place: what was sent is gone
            // A failed save has to undo itself: where no file was, none may remain, not even an
            // empty or half-written one.
            if (!before) {
              EXPECT_EQ(disk->find(written), nullptr);
            } else {
              ASSERT_NE(disk->find(written), nullptr);
              EXPECT_EQ(disk->find(written)->bytes, before->bytes);
              EXPECT_EQ(disk->find(written)->mode, before->mode);
            }
          }
        }
      }
    }
  }
}

TEST(SavePolicy, KeepsWhatTheOldFileWas) {
  for (const Layout &at : layouts) {
    SCOPED_TRACE(at.include);
    MemoryDisk disk(at.style);
    disk.put_folder(at.folder);
    // 04751 has the set-user-ID bit on top of the permissions 0751, so the check covers more than
    // the nine permission bits. The owner and group are given so that a replacement that did not
    // carry them over would show.
    disk.put(at.include, {Node::file, "old", 04751, 1234, 2345});
    save(disk, at.include, "new");
    const Node *now = disk.find(at.include);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->bytes, "new");
    EXPECT_EQ(now->mode, 04751u);
    EXPECT_EQ(now->owner, 1234u);
    EXPECT_EQ(now->group, 2345u);
  }
}

TEST(SavePolicy, TouchesNothingThatHoldsTheBytes) {
  Faulted faulted(Style::posix);
  MemoryDisk &disk = faulted.disk;
  disk.put_folder("/m");
  disk.put_file("/m/a.inc", "same");
  // Equal bytes are reported as unchanged, and the counts below show that the result comes without
  // a single write or commit, so the file on the disk is not replaced by a copy of itself.
  EXPECT_EQ(save(faulted.faults, "/m/a.inc", "same"), Written::unchanged);
  EXPECT_EQ(faulted.faults.calls(Verb::create_new), 1); // the exclusive create that found the file
  EXPECT_EQ(faulted.faults.calls(Verb::write), 0);
  EXPECT_EQ(faulted.faults.calls(Verb::commit), 0);
}

// A temporary's name ends in ".kolvex-", a number and at most one more number after a hyphen. Only
// the last such ending counts: "x.kolvex-1.kolvex-2" belongs to "x.kolvex-1". The short form
// belongs to an empty name, since it does not say which file it was made for.
TEST(TemporaryName, IsMadeAndRecognisedInOnePlace) {
  EXPECT_EQ(temporary_name("a.inc", "4711"), "a.inc.kolvex-4711");
  EXPECT_EQ(temporary_name("a.inc", "4711-2", /*short_form=*/true), ".kolvex-4711-2");
  struct Case {
    std::string_view name;
    bool temporary;
    std::string_view of;
  } cases[] = {
      {"a.inc.kolvex-4711", true, "a.inc"},
      {"a.inc.kolvex-4711-3", true, "a.inc"},
      {".kolvex-4711", true, ""},
      {".kolvex-4711-2", true, ""},
      {"x.kolvex-1.kolvex-2", true, "x.kolvex-1"},
      {"a.kolvex-x", false, ""},
      {"a.kolvex-", false, ""},
      {"a.kolvex-1-", false, ""},
      {"a.kolvex--1", false, ""},
      {"a.kolvex-1-2-3", false, ""},
      {"a.inc", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string_view of;
    EXPECT_EQ(is_temporary_name(c.name, &of), c.temporary);
    // For a name that is not a temporary, nothing is expected of "of", so it is not compared.
    if (c.temporary) {
      EXPECT_EQ(of, c.of);
    }
  }
}

TEST(SavePolicy, RemovesLeftoversThatNoRunHolds) {
  Faulted faulted(Style::posix);
  MemoryDisk &disk = faulted.disk;
  disk.put_folder("/m");
  disk.put_file("/m/a.inc", "old");
  disk.put_file("/m/a.inc.kolvex-7", "gone");
  disk.put_file("/m/a.inc.kolvex-100", "this process's number, left by an earlier one");
  disk.put_file("/m/a.inc.kolvex-8-2", "gone, a second try");
  disk.put_file("/m/a.inc.kolvex-9", "held by a run that still writes");
  disk.hold("/m/a.inc.kolvex-9");
  disk.put_file("/m/.kolvex-7", "the short form, whose file is unknown");
  disk.put_file("/m/.kolvex-9", "the short form, held");
  disk.hold("/m/.kolvex-9");
  disk.put_file("/m/b.inc.kolvex-7", "another include file's");
  disk.put_file("/m/c.kolvex-x", "not a number");
  // A folder whose name looks like a temporary's has to survive the search.
  disk.put_folder("/m/d.inc.kolvex-7");
  {
    // Saves made through one run object share one search for leftovers, so the object has to live
    // across all of them and end before the next run is tested.
    auto run = faulted.faults.run();
    save(*run, "/m/a.inc", "new");
    // Saving a.inc clears its own unheld leftovers and the unheld short form. Held ones, those of
    // b.inc, the name without a number and the folder stay.
    EXPECT_EQ(disk.paths(),
              (std::set<std::string>{"/m", "/m/a.inc", "/m/a.inc.kolvex-9", "/m/.kolvex-9",
                                     "/m/b.inc.kolvex-7", "/m/c.kolvex-x", "/m/d.inc.kolvex-7"}));
    // The folder is searched once a run.
    disk.put_file("/m/c.inc", "old c");
    save(*run, "/m/c.inc", "c");
    // The leftover of b.inc stays even though b.inc itself is saved, because this run has already
    // made its search.
    save(*run, "/m/b.inc", "b");
    EXPECT_EQ(faulted.faults.calls(Verb::list), 1);
    EXPECT_TRUE(disk.find("/m/b.inc.kolvex-7"));
  }
  // The next run searches it again: a write alone is a run.
  save(faulted.faults, "/m/b.inc", "b2");
  EXPECT_EQ(faulted.faults.calls(Verb::list), 2);
  EXPECT_FALSE(disk.find("/m/b.inc.kolvex-7"));
}

// Each branch of the policy, with what other runs or the disk do meanwhile.
struct Branch {
  const char *name;
  void (*prepare)(MemoryDisk &, FaultyDisk &);
  const char *message;                      // "(no error)" or the failure
  // An empty set means that the paths are not compared, as for the chain of links, which would
  // need every link listed.
  std::set<std::string> paths;              // on the disk afterwards
  std::map<std::string, std::string> bytes; // of some of them
};

const Branch branches[] = {
    {"a temporary of this number that the folder's search did not see, no run holds it",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put_file("/m/a.inc", "old");
       // The hook runs just before the first temporary is made, after the folder was searched, so
       // the save meets a name that is already taken.
       faults.before(Verb::successor, 1, [&disk] { disk.put_file("/m/a.inc.kolvex-100", "left"); });
     },
     "(no error)",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "new"}}},
    {"a temporary of this number that a run in another PID namespace holds",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put_file("/m/a.inc", "old");
       faults.before(Verb::successor, 1, [&disk] {
         disk.put_file("/m/a.inc.kolvex-100", "live");
         // The hold makes the difference to the branch above: this file may not be removed, so the
         // save has to take another name and leave it in place.
         disk.hold("/m/a.inc.kolvex-100");
       });
     },
     "(no error)",
     {"/m", "/m/a.inc", "/m/a.inc.kolvex-100"},
     {{"/m/a.inc", "new"}}},
    {"a name too long for the suffix: the short form",
     [](MemoryDisk &disk, FaultyDisk &) {
       // "abcdef.inc" has 10 characters and fits, "abcdef.inc.kolvex-100" has 21 and does not, and
       // ".kolvex-100" has 11 and does.
       disk.name_max = 12;
       disk.put_file("/m/abcdef.inc", "old");
     },
     "(no error)",
     {"/m", "/m/abcdef.inc"},
     {{"/m/abcdef.inc", "new"}}},
    {"a name too long even for the short form",
     [](MemoryDisk &disk, FaultyDisk &) {
       // The include file's own name still fits with exactly 10 characters, but the short form
       // needs 11. The save has to fail and leave the old file whole.
       disk.name_max = 10;
       disk.put_file("/m/abcdef.inc", "old");
     },
     "Cannot create file \"/m/abcdef.inc\". File name too long",
     {"/m", "/m/abcdef.inc"},
     {{"/m/abcdef.inc", "old"}}},
    {"a file made by another run between the look and the create",
     [](MemoryDisk &, FaultyDisk &faults) {
       // The answer says that a file exists although the disk has none, as if it had gone again
       // before the next look. The third create is let through.
       faults.fail(Verb::create_new, 1, Status::exists);
       faults.fail(Verb::create_new, 2, Status::exists);
     },
     "(no error)",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "new"}}},
    {"the round limit: a file that comes and goes for ever",
     [](MemoryDisk &, FaultyDisk &faults) {
       // 100 answers are far more than the 16 attempts that the test allows, so the save gives up
       // before the faults run out.
       for (int nth = 1; nth <= 100; ++nth)
         faults.fail(Verb::create_new, nth, Status::exists);
     },
     "Cannot create file \"/m/a.inc\". File exists",
     {"/m"},
     {}},
    {"the temporary taken for a leftover and removed before it was held",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put_file("/m/a.inc", "old");
       // The temporary exists but is not yet held at this moment, so another run may remove it.
       // The save has to notice and start again instead of writing to a file without a name.
       faults.before(Verb::hold, 1, [&disk] { disk.remove_if_unheld("/m/a.inc.kolvex-100"); });
     },
     "(no error)",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "new"}}},
    {"another run looking for leftovers while the temporary is written and renamed",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put_file("/m/a.inc", "old");
       // The same removal is tried at each later step and has to do nothing, which it does only if
       // the temporary stays held from the write to the commit.
       for (Verb verb : {Verb::write, Verb::finish, Verb::commit})
         faults.before(verb, 1, [&disk] { disk.remove_if_unheld("/m/a.inc.kolvex-100"); });
     },
     "(no error)",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "new"}}},
    {"the temporary taken for a leftover every time",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put_file("/m/a.inc", "old");
       for (int nth = 1; nth <= 100; ++nth)
         faults.fail(Verb::hold, nth, Status::changed);
     },
     "Cannot create file \"/m/a.inc\". Changed",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "old"}}},
    {"a new file replaced by another run before the clean-up",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       // The file under this name is replaced before the write fails, so the clean-up has to check
       // that the file is still its own before it removes anything.
       faults.before(Verb::write, 1, [&disk] { disk.put_file("/m/a.inc", "other run's"); });
       faults.fail(Verb::write, 1);
     },
     "Stream write error",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "other run's"}}},
    {"a new file that stays this run's is removed",
     [](MemoryDisk &, FaultyDisk &faults) { faults.fail(Verb::write, 1); },
     "Stream write error",
     {"/m"},
     {}},
    {"a device that a regular file took the place of",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put("/m/a.inc", {Node::device, ""});
       // The look saw a device, but a regular file stands there when it is opened. The save has to
       // go back and replace that file in the usual way.
       faults.before(Verb::open_in_place, 1, [&disk] { disk.put_file("/m/a.inc", "old"); });
     },
     "(no error)",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", "new"}}},
    {"a device that something else takes the place of every time",
     [](MemoryDisk &disk, FaultyDisk &faults) {
       disk.put("/m/a.inc", {Node::device, ""});
       for (int nth = 1; nth <= 100; ++nth)
         faults.fail(Verb::open_in_place, nth, Status::changed);
     },
     "Cannot create file \"/m/a.inc\". The file changed while it was written",
     {"/m", "/m/a.inc"},
     {{"/m/a.inc", ""}}},
    {"a chain of 41 links",
     [](MemoryDisk &disk, FaultyDisk &) {
       // Links 0 to 40 each point to the next number and a.inc leads to the first, so the file
       // "/m/41" lies behind more links than the save is willing to follow.
       for (int i = 0; i < 41; ++i)
         disk.put("/m/" + std::to_string(i), {Node::link, "/m/" + std::to_string(i + 1)});
       disk.put("/m/a.inc", {Node::link, "/m/0"});
       disk.put_file("/m/41", "old");
     },
     "Cannot create file \"/m/a.inc\". Too many levels of symbolic links",
     {},
     {{"/m/41", "old"}}},
};

TEST(SavePolicy, EveryBranch) {
  for (const Branch &b : branches) {
    SCOPED_TRACE(b.name);
    Faulted faulted(Style::posix);
    MemoryDisk &disk = faulted.disk;
    disk.put_folder("/m");
    b.prepare(disk, faulted.faults);
    // The preparation decides which name is saved, so this has to come after it.
    std::string include = disk.find("/m/abcdef.inc") ? "/m/abcdef.inc" : "/m/a.inc";
    // Stays empty when save() throws, which tells a failure from a returned result.
    std::optional<Written> written;
    EXPECT_EQ(testing::message_of([&] { written = save(faulted.faults, include, "new"); }),
              b.message);
    // Whatever the way, the bytes that went in count as written.
    if (written) {
      EXPECT_EQ(*written, Written::written);
    }
    if (!b.paths.empty()) {
      EXPECT_EQ(disk.paths(), b.paths);
    }
    for (const auto &[path, bytes] : b.bytes) {
      ASSERT_NE(disk.find(path), nullptr) << path;
      EXPECT_EQ(disk.find(path)->bytes, bytes) << path;
    }
    // Bounds the attempts of both kinds together, also in the branches where a fault would repeat
    // for 100 calls.
    EXPECT_LE(faulted.faults.calls(Verb::create_new) + faulted.faults.calls(Verb::successor), 16);
    // Tied to the wording of the branch's name: if that changes, this check no longer runs. One
    // call means that the held temporary was tried once and then left alone.
    if (std::string_view(b.name).find("PID namespace") != std::string_view::npos) {
      EXPECT_EQ(faulted.faults.calls(Verb::remove_leftover), 1);
    }
  }
}

TEST(SavePolicy, AnExceptionMidWriteLosesNoFileAndHoldsNothing) {
  // Out of memory, say, between two verbs: the old file stays whole, a new
  // file or a temporary goes again, and nothing stays open or locked.
  struct Case {
    bool old_file;
    Verb verb;
  } cases[] = {
      {false, Verb::write}, {false, Verb::finish}, {true, Verb::hold},
      {true, Verb::write},  {true, Verb::finish},  {true, Verb::commit},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.old_file ? "replacing, " : "new, ") + testing::name_of(c.verb));
    Faulted faulted(Style::posix);
    MemoryDisk &disk = faulted.disk;
    disk.put_folder("/m");
    if (c.old_file)
      disk.put_file("/m/a.inc", "old");
    // The hook throws before the verb does its work. If save() never called the verb, nothing
    // would be thrown and the test would fail, so each row also shows that its path uses the verb.
    faulted.faults.before(c.verb, 1, [] { throw std::bad_alloc(); });
    EXPECT_THROW(save(faulted.faults, "/m/a.inc", "new"), std::bad_alloc);
    EXPECT_EQ(disk.open_files(), 0);
    if (c.old_file) {
      EXPECT_EQ(disk.paths(), (std::set<std::string>{"/m", "/m/a.inc"}));
      EXPECT_EQ(disk.find("/m/a.inc")->bytes, "old");
    } else {
      EXPECT_EQ(disk.paths(), (std::set<std::string>{"/m"}));
    }
  }
}

TEST(SavePolicy, ItsReasonsAreInTheLanguageOfTheFileSystem) {
  Faulted faulted(Style::posix, Language::polish);
  faulted.disk.put_folder("/m");
  faulted.disk.put("/m/a.inc", {Node::device, ""});
  // Repeats the answer for more calls than the save makes, so that it has to give up with the
  // reason that is compared here. Only the reason is in Polish; the words around the path stay
  // English.
  for (int nth = 1; nth <= 100; ++nth)
    faulted.faults.fail(Verb::open_in_place, nth, Status::changed);
  EXPECT_EQ(testing::message_of([&] { save(faulted.faults, "/m/a.inc", "new"); }),
            "Cannot create file \"/m/a.inc\". Plik zmienił się w trakcie zapisu");
}

TEST(SavePolicy, ACreateThatFindsAFileReplacesIt) {
  // Another run made the file between the look and the create.
  Faulted faulted(Style::posix);
  MemoryDisk &disk = faulted.disk;
  disk.put_folder("/m");
  save(faulted.faults, "/m/a.inc", "a");
  // Calls are counted over both saves: the first create was for a.inc, so the second is the one
  // for b.inc.
  faulted.faults.fail(Verb::create_new, 2, Status::exists);
  save(faulted.faults, "/m/b.inc", "b");
  ASSERT_NE(disk.find("/m/b.inc"), nullptr);
  EXPECT_EQ(disk.find("/m/b.inc")->bytes, "b");
  EXPECT_EQ(disk.paths(), (std::set<std::string>{"/m", "/m/a.inc", "/m/b.inc"}));
}

} // namespace
} // namespace kolvex
