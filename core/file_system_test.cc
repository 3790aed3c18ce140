/*
 * Checks the texts of file errors and then the save policy, which runs against a MemoryDisk in
 * both path styles. The policy's main test saves once without trouble to learn how often each verb
 * is called, then repeats the save on a fresh disk for each of those calls with that one failing.
 * The tests after it pin single outcomes that the failure table does not show: what is kept of the
 * old file, when nothing is written, and which leftovers go.
 */
#include "core/file_system.h"

#include "core/memory_disk.h"
#include "core/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kolvex {
namespace {

// Blanks, control characters and full stops may alternate at the end, as in ". . \t", so trimming
// goes on through any mix of them. The stop inside "a.b" stays, and a text of nothing else comes
// out empty.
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
    // PrintToString escapes control characters, so a failing "\r\n" case can be read in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim_system_text(c.text), c.trimmed);
  }
}

TEST(Messages, NameTheFileInQuotes) {
  EXPECT_STREQ(open_error("/l/models.txt", "No such file or directory").what(),
               "Cannot open file \"/l/models.txt\". No such file or directory");
  EXPECT_STREQ(create_error("C:\\m\\a.inc", "Access is denied").what(),
               "Cannot create file \"C:\\m\\a.inc\". Access is denied");
  EXPECT_STREQ(stream_write_error().what(), "Stream write error");
}

// The last byte is compared with '.', 0x2E: '/' (0x2F) and '7' (0x37) sort after it and get a
// stop, '-' (0x2D) and '"' (0x22) do not. 0xEA must compare as unsigned; as a signed char it is
// -22 and would get none.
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

using testing::MemoryDisk;
using Verb = MemoryDisk::Verb;
using Node = MemoryDisk::Node;

// The disk as one case starts it, in one path style.
struct Layout {
  Style style;
  std::string folder, include; // the include file's folder and path
  // Adds the style's separator once and takes `name` as it stands, so "real/a.inc" gives
  // "C:\m\real/a.inc" on Windows. Link targets and the paths checked later both come from here and
  // so match exactly.
  std::string in(std::string_view name) const {
    return folder + (style == Style::windows ? "\\" : "/") + std::string(name);
  }
};

// `prepare` is a plain function pointer, so its lambdas capture nothing and can set up the same
// start on any number of disks.
struct SaveCase {
  const char *name;
  void (*prepare)(MemoryDisk &, const Layout &);
  // Differs from the include path when that is a link: the bytes are then looked for at the link's
  // target.
  const char *written; // where the bytes land, below the folder
};

// Five bytes; the two "replacing" cases below are measured against this length.
constexpr std::string_view new_bytes = "new\r\n";

const SaveCase save_cases[] = {
    // New files.
    {"new", [](MemoryDisk &, const Layout &) {}, "a.inc"},
    {"link to a file not there yet",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put_folder(at.in("real"));
       disk.put(at.include, {Node::link, at.in("real/a.inc")});
     },
     "real/a.inc"},
    // Old files.
    {"replacing, other size",
     [](MemoryDisk &disk, const Layout &at) {
       disk.put(at.include, {Node::file, "old bytes\r\n", 0604, 0, 0});
     },
     "a.inc"},
    {"replacing, same size",
     [](MemoryDisk &disk, const Layout &at) {
       // Also five bytes, so a comparison of sizes alone would take the old file for the new one.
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
       disk.put_file(at.in("a.inc.kolvex-7"), "of a process that is gone");
       disk.put_file(at.in("a.inc.kolvex-8"), "of a process that runs");
       disk.put_file(at.in("b.inc.kolvex-7"), "of another include file");
       disk.running.insert(8);
     },
     "a.inc"},
};

// What a failure of each verb ends in: a create error, a write error, or
// nothing when the policy can do without the verb.
const std::map<Verb, std::string> failure_of = {
    {Verb::look, "create"},
    {Verb::create, "create"},
    {Verb::open_in_place, "create"},
    {Verb::write_all, "write"},
    {Verb::close, "write"},
    {Verb::holds, ""},
    {Verb::carry_over, "create"},
    {Verb::rename_over, "create"},
    {Verb::remove, ""},
    {Verb::list, ""},
};

const Layout layouts[] = {
    {Style::posix, "/m", "/m/a.inc"},
    {Style::windows, "C:\\m", "C:\\m\\a.inc"},
};

// Also finds the leftovers that a case put there itself, so callers compare with the set from
// before the save.
std::set<std::string> temporaries_on(const MemoryDisk &disk) {
  std::set<std::string> found;
  for (const std::string &path : disk.paths())
    if (path.find(".kolvex-") != std::string::npos)
      found.insert(path);
  return found;
}

// A failed save must leave no open file, no new temporary, and the old file with its bytes and
// mode. Where there was no file there must be none after, not a partial one.
TEST(SavePolicy, EveryVerbFailingAtEveryStepLosesNoFile) {
  for (const Layout &at : layouts) {
    for (const SaveCase &c : save_cases) {
      SCOPED_TRACE(std::string(c.name) + (at.style == Style::windows ? ", windows" : ", posix"));
      // Builds a new disk for each run, since a save changes the files and the call counts.
      auto prepared = [&] {
        auto disk = std::make_unique<MemoryDisk>(at.style);
        disk->put_folder(at.folder);
        c.prepare(*disk, at);
        return disk;
      };
      auto clean = prepared();
      const std::string written = at.in(c.written);
      // A copy, taken before the save, so that the comparison is with the old node and not with
      // one that the save has changed.
      const std::optional<Node> before =
          clean->find(written) ? std::optional<Node>(*clean->find(written)) : std::nullopt;
      const std::set<std::string> temporaries_before = temporaries_on(*clean);
      clean->write(at.include, new_bytes);
      EXPECT_EQ(clean->find(written)->bytes, new_bytes);
      EXPECT_EQ(clean->open_files(), 0);

      for (Verb verb : MemoryDisk::all_verbs) {
        // The bound is the clean run's count: a verb called twice there gets two runs, failing at
        // call 1 and at call 2, and a verb not called gets none.
        for (int nth = 1; nth <= clean->calls(verb); ++nth) {
          SCOPED_TRACE(std::string(MemoryDisk::name_of(verb)) + " fails at call " +
                       std::to_string(nth));
          auto disk = prepared();
          disk->fail(verb, nth);
          std::string message = testing::message_of([&] { disk->write(at.include, new_bytes); });
          EXPECT_EQ(disk->open_files(), 0);
          std::set<std::string> temporaries = temporaries_on(*disk);
          // Fewer than before is fine, since a save may clear old leftovers; a path that was not
          // there before is one this save left.
          for (const std::string &path : temporaries)
            EXPECT_TRUE(temporaries_before.count(path)) << "left behind: " << path;
          // at() throws for a verb without an entry, so a verb added to all_verbs needs one in
          // failure_of too.
          const std::string &failure = failure_of.at(verb);
          if (failure.empty()) {
            EXPECT_EQ(message, "(no error)");
            EXPECT_EQ(disk->find(written)->bytes, new_bytes);
            continue;
          }
          // The message names the include path that the caller gave, even when the failure
          // concerns a link's target.
          EXPECT_EQ(message, failure == "write"
                                 ? "Stream write error"
                                 : "Cannot create file \"" + at.include + "\". Disk failure");
          if (std::string_view(c.name) == "a device")
            continue; // written in place: what was sent is gone
          if (!before) {
            EXPECT_EQ(disk->find(written), nullptr);
          } else {
            // An ASSERT, since the next checks dereference the pointer; it ends the whole test,
            // later cases included.
            ASSERT_NE(disk->find(written), nullptr);
            EXPECT_EQ(disk->find(written)->bytes, before->bytes);
            EXPECT_EQ(disk->find(written)->mode, before->mode);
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
    // 04751 has the set-user-ID bit above the nine permission bits: a save that kept only those
    // would leave 0751.
    disk.put(at.include, {Node::file, "old", 04751, 1234, 2345});
    disk.write(at.include, "new");
    const Node *now = disk.find(at.include);
    EXPECT_EQ(now->bytes, "new");
    EXPECT_EQ(now->mode, 04751u);
    EXPECT_EQ(now->owner, 1234u);
    EXPECT_EQ(now->group, 2345u);
  }
}

// Counts calls, because the bytes on the disk would be right even after a needless rewrite.
TEST(SavePolicy, TouchesNothingThatHoldsTheBytes) {
  MemoryDisk disk(Style::posix);
  disk.put_folder("/m");
  disk.put_file("/m/a.inc", "same");
  disk.write("/m/a.inc", "same");
  EXPECT_EQ(disk.calls(Verb::create), 1); // the exclusive create that found the file
  EXPECT_EQ(disk.calls(Verb::write_all), 0);
  EXPECT_EQ(disk.calls(Verb::rename_over), 0);
}

// Process 8 alone is running, so the leftovers of 7 and of 100 go; that this process has the
// number 100 does not protect the old file. Names for another include file or without a number
// stay.
TEST(SavePolicy, RemovesLeftoversOfProcessesThatAreGone) {
  MemoryDisk disk(Style::posix);
  disk.put_folder("/m");
  disk.put_file("/m/a.inc", "old");
  disk.put_file("/m/a.inc.kolvex-7", "gone");
  disk.put_file("/m/a.inc.kolvex-100", "this process's number, left by an earlier one");
  disk.put_file("/m/a.inc.kolvex-8", "running");
  disk.put_file("/m/b.inc.kolvex-7", "another include file's");
  disk.put_file("/m/c.kolvex-x", "not a number");
  disk.running.insert(8);
  disk.write("/m/a.inc", "new");
  EXPECT_EQ(disk.paths(), (std::set<std::string>{"/m", "/m/a.inc", "/m/a.inc.kolvex-8",
                                                 "/m/b.inc.kolvex-7", "/m/c.kolvex-x"}));
  // The folder is searched once a run.
  disk.write("/m/b.inc", "b");
  EXPECT_EQ(disk.calls(Verb::list), 1);
  // The price of searching once: this leftover of b.inc outlives the save of b.inc itself, though
  // process 7 is gone.
  EXPECT_TRUE(disk.find("/m/b.inc.kolvex-7"));
}

// Unlike the plain create failure in the table above, one that says the file exists is no error:
// the save goes on, and leaves no temporary behind.
TEST(SavePolicy, ACreateThatFindsAFileReplacesIt) {
  // Another run made the file between the look and the create.
  MemoryDisk disk(Style::posix);
  disk.put_folder("/m");
  disk.write("/m/a.inc", "a");
  disk.fail(Verb::create, 2, /*exists=*/true);
  disk.write("/m/b.inc", "b");
  EXPECT_EQ(disk.find("/m/b.inc")->bytes, "b");
  EXPECT_EQ(disk.paths(), (std::set<std::string>{"/m", "/m/a.inc", "/m/b.inc"}));
}

} // namespace
} // namespace kolvex
