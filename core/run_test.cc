#include "core/run.h"

#include "core/testing/faulty.h"
#include "core/testing/memory_disk.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace kolvex {
namespace {

using testing::FaultyDisk;
using testing::MemoryDisk;
using testing::Verb;

const Rules posix{Style::posix, {}};

// What the file at `path` holds, or "(none)".
std::string bytes_of(const MemoryDisk &disk, const std::string &path) {
  const MemoryDisk::Node *node = disk.find(path);
  return node ? node->bytes : "(none)";
}

// The disk of a run over the models a, b, c in /m, b.inc already holding
// its bytes.
void prepare(MemoryDisk &disk) {
  disk.put_folder("/m");
  disk.put_file("/m/b.inc", "b\r\n");
}

class RunTest : public ::testing::Test {
protected:
  RunTest() { prepare(disk); }

  Job job() const {
    return {models, std::string(models.front()), false, Template("[NAZWA_PLIKU]"), posix};
  }
  std::string bytes_of(const std::string &path) const { return kolvex::bytes_of(disk, path); }

  MemoryDisk disk{Style::posix};
  ModelList models{"/m/a.t3d", "/m/b.t3d", "/m/c.t3d"};
  Cancel cancel;
};

TEST_F(RunTest, TheResultSaysHowFarTheRunGotAndWhy) {
  struct Case {
    const char *name;
    void (*meanwhile)(FaultyDisk &, Cancel &);
    size_t written, unchanged;
    bool failed, cancelled;
    const char *c_inc; // what /m/c.inc holds after the run
  } cases[] = {
      {"done", [](FaultyDisk &, Cancel &) {}, 2, 1, false, false, "c\r\n"},
      {"cancelled before the run", [](FaultyDisk &, Cancel &cancel) { cancel.set(); }, 0, 0, false,
       true, "(none)"},
      // Cancelled while a's file is written: it is finished, the run stops
      // before the next.
      {"cancelled during the first file",
       [](FaultyDisk &disk, Cancel &cancel) {
         disk.before(Verb::write, 1, [&cancel] { cancel.set(); });
       },
       1, 0, false, true, "(none)"},
      // Cancelled during the last file: nothing was left to stop.
      {"cancelled during the last file",
       [](FaultyDisk &disk, Cancel &cancel) {
         disk.before(Verb::write, 2, [&cancel] { cancel.set(); });
       },
       2, 1, false, false, "c\r\n"},
      {"failed at the last file", [](FaultyDisk &disk, Cancel &) { disk.fail(Verb::write, 2); }, 1,
       1, true, false, "(none)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk(Style::posix);
    prepare(disk);
    Cancel cancel;
    FaultyDisk faulty(disk);
    c.meanwhile(faulty, cancel);
    const RunResult result = run(job(), faulty, cancel);
    EXPECT_EQ(result.tally.written, c.written);
    EXPECT_EQ(result.tally.unchanged, c.unchanged);
    EXPECT_EQ(result.failure != nullptr, c.failed);
    EXPECT_EQ(result.cancelled, c.cancelled);
    EXPECT_EQ(kolvex::bytes_of(disk, "/m/a.inc"), c.written > 0 ? "a\r\n" : "(none)");
    EXPECT_EQ(kolvex::bytes_of(disk, "/m/c.inc"), c.c_inc);
    EXPECT_EQ(disk.open_files(), 0);
  }
}

TEST_F(RunTest, ProgressComesBeforeEachFileAndACancelThereStopsTheNext) {
  std::vector<std::string> seen;
  const RunResult result = run(job(), disk, cancel, [&](size_t done, size_t total) {
    seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + bytes_of("/m/a.inc"));
    if (done == 1)
      cancel.set();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0/3 (none)", "1/3 a\r\n"}));
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.tally.done(), 1u);
  EXPECT_EQ(bytes_of("/m/c.inc"), "(none)");
}

// A job that keeps going counts a failed file and goes on with the next; a
// template that cannot be written still ends the run at its first file.
TEST_F(RunTest, AJobThatKeepsGoingCountsAFailedFileAndGoesOn) {
  const ModelList three{"/m/a.t3d", "/m/d.t3d", "/m/c.t3d"};
  struct Case {
    const char *name;
    Template file_template;
    size_t written, failed, heard;
    bool ended;
  } cases[] = {
      {"a failed middle file", Template("[NAZWA_PLIKU]"), 2, 1, 1, false},
      {"a refused template", Template("[NAZWA_PLIKU]", {}, "refused"), 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk(Style::posix);
    prepare(disk);
    FaultyDisk faulty(disk);
    faulty.fail(Verb::write, 2); // d's
    Job job{three, "/m/a.t3d", false, c.file_template, posix};
    job.keep_going = true;
    size_t heard = 0;
    const RunResult result = run(job, faulty, cancel, {}, [&](const std::exception_ptr &failure) {
      EXPECT_NE(failure, nullptr);
      ++heard;
    });
    EXPECT_EQ(result.tally.written, c.written);
    EXPECT_EQ(result.tally.failed, c.failed);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(result.failure != nullptr, c.ended);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(kolvex::bytes_of(disk, "/m/d.inc"), "(none)");
    EXPECT_EQ(kolvex::bytes_of(disk, "/m/c.inc"), c.ended ? "(none)" : "c\r\n");
    EXPECT_EQ(disk.open_files(), 0);
  }
}

// Entries that share an include file are counted as repeated: the file is
// written for the first, never again in the run.
TEST_F(RunTest, AnIncludeFileThatAnEarlierEntryHadIsRepeated) {
  disk.put_folder("/l");
  const std::string list = "a/x.t3d\nb/x.t3d\nc/y.t3d\n";
  Job listed{Entries::listed(list), "/l/models.txt", true, Template("[NAZWA_PLIKU]"), posix};
  const RunResult result = run(listed, disk, cancel, [&](size_t done, size_t) {
    if (done == 1) // a file that another program changed after the first entry
      disk.put_file("/l/x.inc", "changed");
  });
  EXPECT_EQ(result.failure, nullptr);
  EXPECT_EQ(result.tally.written, 2u);
  EXPECT_EQ(result.tally.unchanged, 0u);
  EXPECT_EQ(result.tally.repeated, 1u);
  EXPECT_EQ(result.tally.done(), 3u);
  EXPECT_EQ(bytes_of("/l/x.inc"), "changed");
  EXPECT_EQ(bytes_of("/l/y.inc"), "y\r\n");

  // Models: the same path twice, and a second run, where the first is
  // unchanged and the second still repeated.
  ModelList twice{"/m/a.t3d", "/m/b.t3d", "/m/a.t3d"};
  for (size_t written : {1u, 0u}) {
    const RunResult again = run(
        {twice, std::string(twice.front()), false, Template("[NAZWA_PLIKU]"), posix}, disk, cancel);
    EXPECT_EQ(again.tally.written, written);
    EXPECT_EQ(again.tally.unchanged, 2u - written);
    EXPECT_EQ(again.tally.repeated, 1u);
  }
}

TEST_F(RunTest, AListFilesLinesAreItsEntriesInItsFolder) {
  disk.put_folder("/l");
  // Marked UTF-8: the mark is not part of the first line.
  const std::string list = "\xEF\xBB\xBF"
                           "a.t3d\r\nsub/c\r\n\r\n";
  Job listed{Entries::listed(list), "/l/models.txt", true, Template("<[NAZWA_PLIKU]>"), posix};
  std::vector<size_t> totals;
  const RunResult result =
      run(listed, disk, cancel, [&](size_t, size_t total) { totals.push_back(total); });
  EXPECT_EQ(result.failure, nullptr);
  EXPECT_EQ(result.tally.written, 3u);
  EXPECT_EQ(totals, (std::vector<size_t>{3, 3, 3}));
  EXPECT_EQ(bytes_of("/l/a.inc"), "<a>\r\n");
  EXPECT_EQ(bytes_of("/l/c.inc"), "<c>\r\n");
  EXPECT_EQ(bytes_of("/l/.inc"), "<>\r\n");

  // The paths of a dry run are those the run writes, and nothing is written.
  MemoryDisk untouched(Style::posix);
  std::vector<std::string> paths;
  for_each_include_path(listed, untouched, [&](const std::string &path) {
    paths.push_back(path);
    return true;
  });
  EXPECT_EQ(paths, (std::vector<std::string>{"/l/a.inc", "/l/c.inc", "/l/.inc"}));
  EXPECT_EQ(untouched.paths(), std::set<std::string>{});
}

TEST_F(RunTest, ADryRunNamesTheFilesUntilTold) {
  std::vector<std::string> paths;
  for_each_include_path(job(), disk, [&](const std::string &path) {
    paths.push_back(path);
    return paths.size() < 2;
  });
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/a.inc", "/m/b.inc"}));
  EXPECT_EQ(bytes_of("/m/a.inc"), "(none)");
}

// The memory disk, counting the runs it hands out: one a writer, and one
// for the run's own thread.
class CountingDisk final : public Disk {
public:
  explicit CountingDisk(MemoryDisk &inner) : Disk(inner.language()), inner_(inner) {}
  using Disk::read;
  std::string read(const std::string &path, const Cancel &cancel) override {
    return inner_.read(path, cancel);
  }
  std::string full_path(std::string_view path) override { return inner_.full_path(path); }
  std::unique_ptr<DiskRun> run() override { return ++runs, inner_.run(); }
  size_t writers(const std::string &path) override { return inner_.writers(path); }
  int runs = 0;

private:
  MemoryDisk &inner_;
};

TEST(RunWriters, APoolWritesWhereFoldersHoldManyFilesEach) {
  const struct {
    const char *name;
    int folders, files;
    bool list_file_mode;
    int runs;
  } cases[] = {
      {"one folder", 1, 2000, false, 5},
      {"folders of 5 files", 400, 2000, false, 5},
      {"folders of 2 files", 1000, 2000, false, 1},
      {"a list file's lines", 2000, 2000, true, 5}, // all go to the list's folder
      {"too few files", 1, 999, false, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk memory(Style::posix);
    memory.gaining_writers = 4;
    memory.put_folder("/m");
    ModelList models;
    std::string list;
    for (int i = 0; i < c.files; ++i) {
      const std::string folder = "/m/f" + std::to_string(i % c.folders);
      memory.put_folder(folder);
      models.push_back(folder + "/" + std::to_string(i) + ".t3d");
      // Appended one by one: GCC 12 warns of an overlap that is not there in
      // "m" + std::to_string(i) + "\n" (-Wrestrict).
      list += 'm';
      list += std::to_string(i);
      list += '\n';
    }
    CountingDisk disk(memory);
    Job job{models, "/m/list.txt", c.list_file_mode, Template("[NAZWA_PLIKU]"), posix};
    if (c.list_file_mode)
      job.entries = Entries::listed(list);
    const RunResult result = run(job, disk, Cancel());
    EXPECT_EQ(result.failure ? failure_text(result.failure, Language::english) : "", "");
    EXPECT_EQ(result.tally.written, static_cast<size_t>(c.files));
    EXPECT_EQ(disk.runs, c.runs);
  }
}

// Replaced files placed ahead let the writers go far ahead; new files after
// them that a disk cannot close ahead hold files open again: no more than
// the pool's share of them at once, and every file is written.
TEST(RunWriters, FilesHeldOpenAheadStayWithinThePoolsShare) {
  for (bool closes_ahead : {false, true}) {
    SCOPED_TRACE(closes_ahead ? "new files closed ahead" : "new files held open");
    MemoryDisk memory(Style::posix);
    memory.gaining_writers = 4;
    memory.closes_ahead = closes_ahead;
    memory.put_folder("/m");
    ModelList models;
    for (int i = 0; i < 1200; ++i) {
      models.push_back("/m/" + std::to_string(i) + ".t3d");
      if (i < 600)
        memory.put_file("/m/" + std::to_string(i) + ".inc", "old");
    }
    Job job{models, "/m/0.t3d", false, Template("[NAZWA_PLIKU]"), posix};
    const RunResult result = run(job, memory, Cancel());
    EXPECT_EQ(result.failure ? failure_text(result.failure, Language::english) : "", "");
    EXPECT_EQ(result.tally.written, 1200u);
    EXPECT_EQ(bytes_of(memory, "/m/1199.inc"), "1199\r\n");
    // A writer's share, and one file each that the writers and the run's
    // thread have in hand.
    EXPECT_LE(memory.peak_open_files(), static_cast<int>(files_ahead_per_writer * 4 + 5));
    EXPECT_EQ(memory.open_files(), 0);
  }
}

TEST(FailureText, SaysTheSameForTheSameFailureInTheUsersLanguage) {
  struct Case {
    std::exception_ptr failure;
    Language language;
    std::string text;
  } cases[] = {
      {std::make_exception_ptr(stream_write_error("/m/a.inc", "No space left on device")),
       Language::english, "Stream write error."},
      {std::make_exception_ptr(stream_write_error("/m/a.inc", "No space left on device")),
       Language::polish, "Stream write error."},
      {std::make_exception_ptr(std::bad_alloc()), Language::english, "Out of memory."},
      {std::make_exception_ptr(std::bad_alloc()), Language::polish, "Brak pamięci."},
      {std::make_exception_ptr(std::runtime_error("Something else")), Language::polish,
       "Something else."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure_text(c.failure, c.language), c.text);
  }
}

TEST(FailureText, OfARunThatRanOutOfMemory) {
  for (Language language : {Language::english, Language::polish}) {
    MemoryDisk disk(Style::posix, language);
    disk.put_folder("/m");
    FaultyDisk faulty(disk);
    faulty.before(Verb::write, 1, [] { throw std::bad_alloc(); });
    const ModelList models{"/m/a.t3d", "/m/b.t3d"};
    Cancel cancel;
    const RunResult result =
        run({models, std::string(models.front()), false, Template("x"), posix}, faulty, cancel);
    ASSERT_NE(result.failure, nullptr);
    EXPECT_EQ(failure_text(result.failure, disk.language()),
              language == Language::polish ? "Brak pamięci." : "Out of memory.");
    EXPECT_EQ(result.tally.done(), 0u);
    EXPECT_EQ(disk.find("/m/a.inc"), nullptr);
    EXPECT_EQ(disk.find("/m/b.inc"), nullptr);
    EXPECT_EQ(disk.open_files(), 0);
  }
}

} // namespace
} // namespace kolvex
