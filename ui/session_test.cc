#include "ui/session.h"

#include "host/host.h"
#include "core/testing/memory_disk.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace kolvex::ui {
namespace {

using testing::MemoryDisk;

// The window's parts as a record of what the session asked of them.
class FakeParts final : public WindowParts {
public:
  std::string memo = "[NAZWA_PLIKU]";
  std::vector<ModelList> shown;
  std::vector<std::string> reports;
  int waits = 0, open_waits = 0;
  bool buttons = true;
  // The progress cancels when it shows this many done.
  size_t cancel_at = SIZE_MAX;
  // What the progress window went through, in order, from its first showing:
  // "3 / 5" for a showing, the summary with the files done, "closed".
  std::vector<std::string> progress;
  bool progress_open = false;

  std::string template_text() const override { return memo; }
  void show_models(const ModelList &models) override { shown.push_back(models); }
  void show_report(const std::string &text) override {
    reports.push_back(text);
    if (progress_open)
      progress.push_back("report");
  }
  void begin_wait() override {
    ++waits;
    ++open_waits;
  }
  void end_wait() override { --open_waits; }
  bool show_progress(size_t done, size_t total) override {
    progress_open = true;
    progress.push_back(std::to_string(done) + " / " + std::to_string(total));
    return done != cancel_at;
  }
  void show_summary(const std::string &text, size_t done) override {
    // The wait is over while the summary waits for the user.
    progress.push_back(text + " (" + std::to_string(done) + " done, waits " +
                       std::to_string(open_waits) + ")");
  }
  void close_progress() override {
    if (std::exchange(progress_open, false))
      progress.push_back("closed");
  }
  void enable_buttons(bool enabled) override { buttons = enabled; }
};

// A dialog that gives the files it is told to, and remembers where it started.
class FakeDialog final : public OpenFileDialog {
public:
  std::vector<std::string> next;
  std::vector<std::string> started_on;

  std::vector<std::string> execute(const std::string &file_name) override {
    started_on.push_back(file_name);
    return std::exchange(next, {});
  }
};

class Session : public ::testing::Test {
protected:
  MemoryDisk disk{Style::windows};
  FakeParts parts;
  FakeDialog dialog;
  WindowSession session{parts, dialog, disk, {Style::windows, {}}};

  // What the file at `path` holds, or "(none)".
  std::string bytes_of(const std::string &path) const {
    const MemoryDisk::Node *node = disk.find(path);
    return node ? node->bytes : "(none)";
  }

  void choose(std::vector<std::string> files) {
    dialog.next = std::move(files);
    session.Button2Click();
  }
};

TEST_F(Session, ChoosingAListFileThenModelsAndGenerating) {
  ListFileMode = true; // a session starts with the flag cleared
  WindowSession fresh{parts, dialog, disk, {Style::windows, {}}};
  EXPECT_FALSE(ListFileMode);

  disk.put_folder("C:\\l");
  disk.put_folder("C:\\m");
  disk.put_folder("sub");
  disk.put_file("C:\\l\\models.txt", "a.t3d\r\nsub\\b.t3d\r\n");
  choose({"C:\\l\\models.txt"});
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(session.models(), (ModelList{"a", "sub\\b"}));
  ASSERT_EQ(parts.shown.size(), 1u);
  EXPECT_EQ(parts.shown.back(), session.models());
  EXPECT_EQ(parts.open_waits, 0);

  parts.memo = "x [NAZWA_PLIKU]\ny";
  session.Button1Click();
  EXPECT_EQ(parts.reports, std::vector<std::string>{});
  EXPECT_EQ(bytes_of("C:\\l\\b.inc"), "x b\r\ny\r\n");
  EXPECT_TRUE(parts.buttons);
  EXPECT_EQ(parts.open_waits, 0);

  // The unit's flag decides where the files go, whoever set it.
  ListFileMode = false;
  session.Button1Click();
  EXPECT_EQ(bytes_of("sub\\b.inc"), "x b\r\ny\r\n");

  // A cancel keeps everything; the dialog starts on the chosen path.
  ListFileMode = true;
  choose({});
  ASSERT_FALSE(dialog.started_on.empty());
  EXPECT_EQ(dialog.started_on.back(), "C:\\l\\models.txt");
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(parts.shown.size(), 1u);

  choose({"C:\\m\\c.t3d", "C:\\m\\d.txt"});
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(session.chosen_path(), "C:\\m\\c.t3d");
  session.Button1Click();
  EXPECT_EQ(bytes_of("C:\\m\\d.txt.inc"), "x d.txt\r\ny\r\n");
}

TEST_F(Session, AFailureIsReportedAndLeavesTheStateWhereItStopped) {
  disk.put_folder("C:\\m");
  choose({"C:\\m\\a.t3d"});
  // A list file that cannot be read still replaces the choice.
  choose({"C:\\l\\missing.txt"});
  ASSERT_EQ(parts.reports.size(), 1u);
  EXPECT_EQ(parts.reports[0], "Cannot open file \"C:\\l\\missing.txt\". No such file.");
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(session.models(), ModelList{});
  ASSERT_FALSE(parts.shown.empty());
  EXPECT_EQ(parts.shown.back(), ModelList{});
  EXPECT_EQ(session.chosen_path(), "C:\\l\\missing.txt");

  // A write that fails at the second model keeps the first and skips the rest.
  choose({"C:\\m\\a.t3d", "C:\\m\\b.t3d", "C:\\m\\c.t3d"});
  disk.fail(MemoryDisk::Verb::write_all, 2);
  session.Button1Click();
  ASSERT_EQ(parts.reports.size(), 2u);
  EXPECT_EQ(parts.reports[1], "Stream write error.");
  EXPECT_EQ(bytes_of("C:\\m\\a.inc"), "a\r\n");
  EXPECT_EQ(bytes_of("C:\\m\\b.inc"), "(none)");
  EXPECT_EQ(bytes_of("C:\\m\\c.inc"), "(none)");
  EXPECT_TRUE(parts.buttons);
  EXPECT_EQ(parts.open_waits, 0);
  EXPECT_FALSE(session.running());
}

TEST_F(Session, ADropIsAChoiceOfTheDroppedFiles) {
  disk.put_folder("C:\\l");
  disk.put_file("C:\\l\\models.txt", "a\nb");
  session.drop({"C:\\l\\models.txt"});
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(session.models(), (ModelList{"a", "b"}));
  EXPECT_EQ(session.chosen_path(), "C:\\l\\models.txt");
  // Nothing dropped changes nothing.
  session.drop({});
  EXPECT_EQ(parts.shown.size(), 1u);
  session.drop({"C:\\l\\models.txt", "C:\\l\\x.t3d"});
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(session.models(), (ModelList{"C:\\l\\models.txt", "C:\\l\\x.t3d"}));
  session.Button1Click();
  EXPECT_EQ(bytes_of("C:\\l\\x.inc"), "x\r\n");
  EXPECT_EQ(parts.reports, std::vector<std::string>{});
}

TEST_F(Session, ARunThatShowedItsProgressEndsWithASummary) {
  disk.put_folder("C:\\m");
  disk.put_file("C:\\m\\b.inc", "b\r\n");
  choose({"C:\\m\\a.t3d", "C:\\m\\b.t3d", "C:\\m\\c.t3d", "C:\\m\\d.t3d"});
  session.set_progress_pacing({0, 0});
  struct Case {
    const char *name;
    size_t cancel_at = SIZE_MAX;
    int failing_write = 0; // the nth write fails
    std::vector<std::string> progress;
  } cases[] = {
      {"done",
       SIZE_MAX,
       0,
       {"0 / 4", "1 / 4", "2 / 4", "3 / 4",
        "Gotowe. Zapisano plików .inc: 3, bez zmian: 1. (4 done, waits 0)", "closed"}},
      {"cancelled",
       2,
       0,
       {"0 / 4", "1 / 4", "2 / 4",
        "Anulowano. Zapisano plików .inc: 1, bez zmian: 1, pominięto: 2. (2 done, waits 0)",
        "closed"}},
      {"cancelled at the last",
       3,
       0,
       {"0 / 4", "1 / 4", "2 / 4", "3 / 4",
        "Anulowano. Zapisano plików .inc: 2, bez zmian: 1, pominięto: 1. (3 done, waits 0)",
        "closed"}},
      // b.inc is left as it is: the second write is c's.
      {"stopped by a failure",
       SIZE_MAX,
       2,
       {"0 / 4", "1 / 4", "2 / 4", "report",
        "Błąd. Zapisano plików .inc: 1, bez zmian: 1, pominięto: 2. (2 done, waits 0)", "closed"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string_view name : {"a", "c", "d"})
      disk.remove_if_unheld("C:\\m\\" + std::string(name) + ".inc");
    parts.progress.clear();
    parts.reports.clear();
    parts.cancel_at = c.cancel_at;
    if (c.failing_write)
      disk.fail(MemoryDisk::Verb::write_all,
                disk.calls(MemoryDisk::Verb::write_all) + c.failing_write);
    session.Button1Click();
    EXPECT_EQ(parts.progress, c.progress);
    EXPECT_EQ(parts.reports.size(), c.failing_write ? 1u : 0u);
    EXPECT_TRUE(parts.buttons);
    EXPECT_FALSE(session.running());
  }
}

TEST_F(Session, ARunThatShowedNoProgressEndsSilently) {
  disk.put_folder("C:\\m");
  choose({"C:\\m\\a.t3d", "C:\\m\\missing\\b.t3d"});
  session.Button1Click();
  EXPECT_EQ(parts.progress, std::vector<std::string>{});
  // Its failure is reported as ever, with the wait over.
  ASSERT_EQ(parts.reports.size(), 1u);
  EXPECT_EQ(parts.open_waits, 0);
}

TEST_F(Session, OutOfMemorySaysSoInTheUsersLanguageWhetherOrNotTheProgressShowed) {
  for (bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "progress shown" : "no progress shown");
    MemoryDisk polish(Style::windows, Language::polish);
    polish.put_folder("C:\\m");
    WindowSession session{parts, dialog, polish, {Style::windows, {}}};
    if (paced)
      session.set_progress_pacing({0, 0});
    session.drop({"C:\\m\\a.t3d", "C:\\m\\b.t3d"});
    polish.before(MemoryDisk::Verb::write_all, 1, [] { throw std::bad_alloc(); });
    parts.reports.clear();
    session.Button1Click();
    EXPECT_EQ(parts.reports, std::vector<std::string>{"Brak pamięci."});
    EXPECT_EQ(polish.find("C:\\m\\b.inc"), nullptr);
  }
}

TEST_F(Session, ACancelFromOutsideStopsEveryRunFromThenOn) {
  disk.put_folder("C:\\m");
  choose({"C:\\m\\a.t3d"});
  // As when the program is asked to end: the run stops before its first
  // file, also when the user cancels it too.
  session.cancel().set();
  session.set_progress_pacing({0, 0});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    parts.cancel_at = run == 1 ? 0 : SIZE_MAX;
    session.Button1Click();
    EXPECT_EQ(bytes_of("C:\\m\\a.inc"), "(none)");
    EXPECT_EQ(parts.reports, std::vector<std::string>{});
    EXPECT_TRUE(parts.buttons);
  }
}

TEST(ProgressPacer, NothingBeforeTheDelayThenOnceEachInterval) {
  ProgressPacer pacer({500, 50});
  EXPECT_FALSE(pacer.due(0));
  EXPECT_FALSE(pacer.due(499));
  EXPECT_TRUE(pacer.due(500));
  // The interval counts from the end of the last showing, however long it took.
  pacer.shown(530);
  EXPECT_FALSE(pacer.due(579));
  EXPECT_TRUE(pacer.due(580));
  pacer.shown(700);
  EXPECT_FALSE(pacer.due(749));
  EXPECT_TRUE(pacer.due(750));
}

TEST(ProgressPacer, NoDelayShowsEveryTime) {
  ProgressPacer pacer({0, 0});
  for (long long ms : {0, 0, 1}) {
    EXPECT_TRUE(pacer.due(ms));
    pacer.shown(ms);
  }
}

#ifndef _WIN32
// What the child of the test below ends with: 0, or the step that failed.
enum MediumStep { unmounted, no_namespace, no_mount, not_generated, busy };

// Generates onto a fresh tmpfs through the window's session with the real
// files, then unmounts it, plainly, while the session lives.
MediumStep generate_and_unmount(const std::string &mount_point) {
  if (::unshare(CLONE_NEWNS) != 0)
    return no_namespace;
  // Nothing mounted here reaches the namespace of the test. In a chroot "/"
  // may be no mount point of its own (EINVAL); what it sits in is then as the
  // chroot's maker set it up, private where it made a namespace for it.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && errno != EINVAL)
    return no_namespace;
  if (::mount("kolvex-test", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
    return no_mount;
  const std::string folder = mount_point + "/l";
  ::mkdir(folder.c_str(), 0755);
  testing::write_file(folder + "/models.txt", "a.t3d\r\nb.t3d\r\n");
  testing::write_file(folder + "/b.inc", "old");                  // replaced
  testing::write_file(folder + "/b.inc.kolvex-7", "left behind"); // searched for
  FakeParts parts;
  FakeDialog dialog;
  RealFileSystem files;
  WindowSession session(parts, dialog, files, {Style::posix, {}});
  session.drop({folder + "/models.txt"});
  session.Button1Click();
  if (!parts.reports.empty() || testing::read_file(folder + "/b.inc") != "b\r\n")
    return not_generated;
  return ::umount(mount_point.c_str()) == 0 ? unmounted : busy;
}

TEST(SessionOnARealDisk, LeavesNothingOpenOnTheMediumItGeneratedOnto) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a file system needs root; CI runs as root";
  testing::TempDir mount_point;
  // In a child, in a mount namespace of its own: nothing stays mounted here.
  pid_t child = ::fork();
  if (child == 0)
    ::_exit(generate_and_unmount(mount_point.path()));
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the child hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), unmounted)
      << "1: no mount namespace, 2: no tmpfs, 3: not generated, 4: target is busy";
}
#endif

} // namespace
} // namespace kolvex::ui
