#include "host/host.h"

#include "core/generate.h"
#include "core/run.h"
#include "core/save.h"
#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kolvex {
namespace {

using testing::exists;
using testing::generate;
using testing::message_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat stat_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(HostLeadBytes, NoneInTheCAndUtf8Locales) {
  EXPECT_TRUE(host_lead_bytes().none());
  const char *old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "C.UTF-8")) {
    EXPECT_TRUE(host_lead_bytes().none());
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(HostLeadBytes, FollowADoubleByteLocale) {
  TempDir dir;
  std::string command = "localedef -i zh_CN -f GBK " + dir / "zh_CN.GBK" + " 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "localedef cannot make a GBK locale here";
  std::string saved = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.GBK"), nullptr);
  LeadBytes lead = host_lead_bytes();
  std::setlocale(LC_ALL, saved.c_str());
  ::unsetenv("LOCPATH");
  EXPECT_EQ(lead, lead_bytes_in({{0x81, 0xFE}}));
}

TEST(SystemErrorText, IsTheSystemsTextTrimmed) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(system_error_text(EISDIR), "Is a directory");
}

class RealFileSystemTest : public ::testing::Test {
protected:
  TempDir dir;
  RealDisk fs;
};

TEST_F(RealFileSystemTest, ReadsEveryByte) {
  std::string bytes("a\r\n\0b\xFF", 6);
  write_file(dir / "list.txt", bytes);
  EXPECT_EQ(fs.read(dir / "list.txt"), bytes);
  write_file(dir / "empty.txt", "");
  EXPECT_EQ(fs.read(dir / "empty.txt"), "");
}

TEST_F(RealFileSystemTest, ReadFailuresNameTheFullPath) {
  EXPECT_EQ(message_of([&] { fs.read(dir / "missing.txt"); }),
            "Cannot open file \"" + dir.path() + "/missing.txt\". No such file or directory");
  std::filesystem::create_directory(dir / "folder.txt");
  EXPECT_EQ(message_of([&] { fs.read(dir / "folder.txt"); }),
            "Cannot open file \"" + dir.path() + "/folder.txt\". Is a directory");
  // A relative path is shown made absolute, its ".." kept as the kernel took it.
  std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string message = message_of([&] { fs.read("./x/../missing.txt"); });
  std::filesystem::current_path(saved);
  EXPECT_EQ(message,
            "Cannot open file \"" + dir.path() + "/x/../missing.txt\". No such file or directory");
}

TEST_F(RealFileSystemTest, CreatesANewFileWithTheUmasksPermissions) {
  mode_t umask_was = ::umask(022);
  save(fs, dir / "a.inc", "abc\r\n");
  ::umask(umask_was);
  EXPECT_EQ(read_file(dir / "a.inc"), "abc\r\n");
  EXPECT_EQ(stat_of(dir / "a.inc").st_mode & 07777, 0644u);
  save(fs, dir / "empty.inc", "");
  EXPECT_EQ(read_file(dir / "empty.inc"), "");
}

TEST_F(RealFileSystemTest, ReplacesAFileKeepingItsPermissionsAndLeavingNoTemporary) {
  for (std::string_view old : {"old bytes", "12345"}) { // other length, same length
    SCOPED_TRACE(std::string(old));
    write_file(dir / "a.inc", old);
    ::chmod((dir / "a.inc").c_str(), 0604);
    save(fs, dir / "a.inc", "abcde");
    EXPECT_EQ(read_file(dir / "a.inc"), "abcde");
    EXPECT_EQ(stat_of(dir / "a.inc").st_mode & 07777, 0604u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.inc"});
  }
}

// A replace that a writer of a pool does ahead of the saves before it: it
// stands once completed, and is undone when let go before that, the old
// file itself back at its name. Where the file is no longer what was
// looked at, nothing is done ahead and the rename in order decides.
TEST_F(RealFileSystemTest, AReplaceDoneAheadStandsOnlyOnceCompleted) {
  struct Row {
    const char *name;
    std::function<void(const std::string &path)> meanwhile; // after the successor is written
    bool complete;
    bool placed;
    std::string outcome; // "written", or the message
    std::string after;   // the bytes at the name, or "(folder)"
    bool same_file;      // the old file itself, for a file
  };
  const std::string path = dir / "a.inc";
  const std::vector<Row> rows = {
      {"completed", nullptr, true, true, "written", "new", false},
      {"let go", nullptr, false, true, "", "old", true},
      {"a folder took its place",
       [](const std::string &at) {
         std::filesystem::remove(at);
         std::filesystem::create_directory(at);
       },
       true, false, "Cannot create file \"" + path + "\". Is a directory", "(folder)", false},
      {"the file went", [](const std::string &at) { std::filesystem::remove(at); }, true, false,
       "written", "new", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(path);
    write_file(path, "old");
    const ino_t old_inode = stat_of(path).st_ino;
    {
      std::unique_ptr<DiskRun> run = fs.run();
      Prepared prepared = prepare(*run, path, "new");
      if (row.meanwhile)
        row.meanwhile(path);
      place_ahead(prepared);
      EXPECT_EQ(prepared.placed(), row.placed);
      if (row.placed) {
        EXPECT_EQ(read_file(path), "new") << "in its place before it is completed";
      }
      if (row.complete) {
        EXPECT_EQ(message_of([&] {
                    if (!complete(prepared))
                      throw Error("not written");
                  }),
                  row.outcome == "written" ? "(no error)" : row.outcome);
      }
    }
    if (row.after == "(folder)") {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    } else {
      EXPECT_EQ(read_file(path), row.after);
      EXPECT_EQ(stat_of(path).st_ino == old_inode, row.same_file);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.inc"});
  }
}

TEST_F(RealFileSystemTest, FilesOfOneRunEachKeepTheirOwnPermissions) {
  // One run asks the system once per folder what it makes of a temporary's
  // bits: files whose bits the umask would take, and files it would not, in
  // turn, each keep theirs.
  const mode_t modes[] = {0666, 0666, 0644, 0666, 0600, 0640};
  for (size_t i = 0; i < std::size(modes); ++i) {
    write_file(dir / (std::to_string(i) + ".inc"), "old");
    ASSERT_EQ(::chmod((dir / (std::to_string(i) + ".inc")).c_str(), modes[i]), 0);
  }
  mode_t umask_was = ::umask(022);
  {
    auto run = fs.run();
    for (size_t i = 0; i < std::size(modes); ++i)
      save(*run, dir / (std::to_string(i) + ".inc"), "new");
  }
  ::umask(umask_was);
  for (size_t i = 0; i < std::size(modes); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read_file(dir / (std::to_string(i) + ".inc")), "new");
    EXPECT_EQ(stat_of(dir / (std::to_string(i) + ".inc")).st_mode & 07777, modes[i]);
  }
}

TEST_F(RealFileSystemTest, LeavesAFileWithTheSameBytesUntouched) {
  write_file(dir / "a.inc", "same\r\n");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.inc").c_str(), times, 0), 0);
  ino_t inode = stat_of(dir / "a.inc").st_ino;
  save(fs, dir / "a.inc", "same\r\n");
  struct stat after = stat_of(dir / "a.inc");
  EXPECT_EQ(after.st_mtime, 1000000000);
  EXPECT_EQ(after.st_ino, inode);
  // A longer or shorter file with the same start is not the same.
  save(fs, dir / "a.inc", "same\r");
  EXPECT_EQ(read_file(dir / "a.inc"), "same\r");
  save(fs, dir / "a.inc", "same\r\n\r\n");
  EXPECT_EQ(read_file(dir / "a.inc"), "same\r\n\r\n");
}

TEST_F(RealFileSystemTest, CreateFailuresNameTheIncludeFile) {
  std::filesystem::create_directory(dir / "folder.inc");
  std::string long_name(300, 'n');
  struct Case {
    std::string path, system_text;
  } cases[] = {
      {dir / "missing/a.inc", "No such file or directory"},
      {dir / "folder.inc", "Is a directory"},
      {dir / (long_name + ".inc"), "File name too long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(message_of([&] { save(fs, c.path, "x"); }),
              "Cannot create file \"" + c.path + "\". " + c.system_text);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.inc"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder.inc"});
}

TEST_F(RealFileSystemTest, ANameWithoutAFolderIsWrittenInTheCurrentFolder) {
  // Held, searched for leftovers and replaced in as any other folder.
  write_file(dir / "a.inc.kolvex-7", "left by a run that is gone");
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string messages = message_of([&] { save(fs, "a.inc", "new"); });
  messages += ", " + message_of([&] { save(fs, "a.inc", "newer"); });
  std::filesystem::current_path(saved);
  EXPECT_EQ(messages, "(no error), (no error)");
  EXPECT_EQ(read_file(dir / "a.inc"), "newer");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.inc"});
}

TEST_F(RealFileSystemTest, NewAndOldFilesInAnyOrder) {
  // After an old file the next one is looked at first; after a new one it is
  // created at once. Every order gives the same files and failures.
  write_file(dir / "old1.inc", "x");
  write_file(dir / "old2.inc", "x");
  for (std::string name : {"new1.inc", "old1.inc", "new2.inc", "new3.inc", "old2.inc", "new4.inc"})
    save(fs, dir / name, name);
  for (std::string name : {"new1.inc", "old1.inc", "new2.inc", "new3.inc", "old2.inc", "new4.inc"})
    EXPECT_EQ(read_file(dir / name), name);
  save(fs, dir / "old1.inc", "again");
  EXPECT_EQ(message_of([&] { save(fs, dir / "missing/a.inc", "x"); }),
            "Cannot create file \"" + dir / "missing/a.inc" + "\". No such file or directory");
  EXPECT_EQ(names_in(dir.path()).size(), 6u);
}

// Runs `run` in a child process and returns the text it gives back, so that
// limits and ids set there leave this process as it was.
std::string in_child(const std::function<std::string()> &run) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    return "(no pipe)";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string message = run();
    ssize_t ignored = ::write(pipe_fds[1], message.data(), message.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return message;
}

// Runs `action` in a child process whose files may not grow past 8 bytes, as
// on a full disk; returns the message it failed with.
std::string message_on_full_disk(const std::function<void()> &action) {
  return in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return message_of(action);
  });
}

TEST_F(RealFileSystemTest, AFullDiskLosesNoFile) {
  const std::string large(4096, 'x');
  // A new file is removed again.
  EXPECT_EQ(message_on_full_disk([&] { save(fs, dir / "new.inc", large); }), "Stream write error");
  EXPECT_FALSE(exists(dir / "new.inc"));
  // An old file keeps its bytes, and the temporary goes.
  write_file(dir / "old.inc", "old");
  EXPECT_EQ(message_on_full_disk([&] { save(fs, dir / "old.inc", large); }), "Stream write error");
  EXPECT_EQ(read_file(dir / "old.inc"), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.inc"});
}

TEST_F(RealFileSystemTest, ReplacingBreaksAHardLinkAsEditorsDo) {
  write_file(dir / "a.inc", "old");
  std::filesystem::create_hard_link(dir / "a.inc", dir / "other.inc");
  save(fs, dir / "a.inc", "new");
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
  EXPECT_EQ(read_file(dir / "other.inc"), "old");
}

TEST_F(RealFileSystemTest, RemovesTheTemporariesThatNoRunHolds) {
  write_file(dir / "a.inc", "old");
  write_file(dir / "a.inc.kolvex-7", "left by a run that is gone");
  write_file(dir / ".kolvex-7-2", "the short form, left behind");
  write_file(dir / "a.inc.kolvex-8", "of a run that still writes it");
  write_file(dir / "b.inc.kolvex-7", "another include file's");
  ASSERT_EQ(::mkfifo((dir / "a.inc.kolvex-9").c_str(), 0600), 0); // not a file: stays
  // A run that still writes holds its lock, from another process.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open((dir / "a.inc.kolvex-8").c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    ssize_t ignored = ::write(ready[1], "x", 1);
    (void)ignored;
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  save(fs, dir / "a.inc", "new");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.inc", "a.inc.kolvex-8",
                                                            "a.inc.kolvex-9", "b.inc.kolvex-7"}));
}

// Runs `action` in a child process under other ids, as another user's run
// would be: `setup` first, as root. Returns the message it failed with.
std::string message_as(uid_t uid, std::vector<gid_t> groups,
                       const std::function<void(RealDisk &)> &action) {
  return in_child([&] {
    ::umask(022);
    if (::setgroups(groups.size(), groups.data()) != 0 ||
        ::setresgid(groups.front(), groups.front(), groups.front()) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(1);
    RealDisk fs; // knows its user from here on
    return message_of([&] { action(fs); });
  });
}

// The message that `action` fails with, from a child process that ends
// after 10 seconds: a loop that never ends fails the test, not hangs it.
std::string message_within_seconds(const std::function<void()> &action) {
  return in_child([&] {
    ::alarm(10);
    return message_of(action);
  });
}

TEST(RealDisk, ARunThatMayNotReadTheFolderLeavesEveryTemporaryThere) {
  // In a folder that a live run holds, its temporary has no lock of its own.
  // A run that may write and search the folder but not read it cannot hold
  // it, so cannot tell that temporary from a leftover: it leaves it, even
  // one with its own number (a run in another PID namespace), and takes
  // another name. Where closing may fail, temporaries are locked one by one
  // and told apart so: this is a local file system's case.
  if (::geteuid() != 0)
    GTEST_SKIP() << "another user's run needs root";
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  TempDir dir("/dev/shm");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0733), 0);
  write_file(dir / "a.inc", "old");
  ASSERT_EQ(::chmod((dir / "a.inc").c_str(), 0666), 0);
  // The live run holds the folder as runs that write there do.
  int live_run = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(live_run, LOCK_SH), 0);
  EXPECT_EQ(message_as(1002, {1002},
                       [&](RealDisk &as) {
                         const std::string live =
                             dir / ("a.inc.kolvex-" + std::to_string(::getpid()));
                         write_file(live, "still written");
                         save(as, dir / "a.inc", "new");
                         if (!exists(live) || read_file(live) != "still written")
                           throw Error("the live run's temporary was taken");
                       }),
            "(no error)");
  ::close(live_run);
  EXPECT_EQ(read_file(dir / "a.inc"), "new");
  std::vector<std::string> names = names_in(dir.path());
  EXPECT_EQ(names.size(), 2u) << "a.inc and the live run's temporary";
}

// Makes each link in `links` (its path in `dir`, its text), in order.
void make_links(const TempDir &dir, const std::vector<std::pair<std::string, std::string>> &links) {
  for (const auto &[link, text] : links)
    std::filesystem::create_symlink(text, dir / link);
}

TEST_F(RealFileSystemTest, WritesThroughASymbolicLinkAndKeepsTheLink) {
  std::filesystem::create_directories(dir / "real/sub");
  write_file(dir / "real/a.inc", "old");
  ASSERT_EQ(::mkfifo((dir / "real/pipe").c_str(), 0600), 0);
  int reader = ::open((dir / "real/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A link back to itself through /proc: the kernel stops on the link that
  // the descriptor holds, whose text leads round again.
  std::filesystem::create_symlink("loop.inc", dir / "back");
  int back = ::open((dir / "back").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(back, 0);
  // Text too long to join with the folder's path, which the kernel follows.
  std::string long_text;
  while (long_text.size() + std::strlen("./real/a.inc") < PATH_MAX - 1)
    long_text += "./";
  ASSERT_GT(dir.path().size() + long_text.size(), size_t{PATH_MAX});
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links; // the first is written
    std::string written;                                    // where the bytes land
    std::string failure;                                    // the system's text
  } cases[] = {
      {"a file", {{"a.inc", "real/a.inc"}}, "real/a.inc", ""},
      {"links through folders",
       {{"b.inc", "real/sub/b"}, {"real/sub/b", "../a.inc"}},
       "real/a.inc",
       ""},
      {"an absolute path", {{"c.inc", dir / "real/a.inc"}}, "real/a.inc", ""},
      {"a long text", {{"d.inc", long_text + "real/a.inc"}}, "real/a.inc", ""},
      {"a file not there yet", {{"e.inc", "real/e.inc"}}, "real/e.inc", ""},
      {"links to a file not there yet",
       {{"f.inc", "real/sub/f"}, {"real/sub/f", "../f.inc"}},
       "real/f.inc",
       ""},
      {"a folder", {{"g.inc", "real/sub"}}, "", "Is a directory"},
      {"a missing folder", {{"h.inc", "none/h.inc"}}, "", "No such file or directory"},
      {"a device", {{"i.inc", "/dev/null"}}, "", ""},
      {"a pipe", {{"j.inc", "real/pipe"}}, "", ""},
      {"itself, through /proc",
       {{"loop.inc", "/proc/self/fd/" + std::to_string(back)}},
       "",
       "Too many levels of symbolic links"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = dir / c.links.front().first;
    make_links(dir, c.links);
    const std::string bytes = std::string("bytes of ") + c.name;
    EXPECT_EQ(message_within_seconds([&] { save(fs, link, bytes); }),
              c.failure.empty() ? "(no error)"
                                : "Cannot create file \"" + link + "\". " + c.failure);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (!c.written.empty()) {
      EXPECT_EQ(read_file(dir / c.written), bytes);
    }
  }
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 15);
  EXPECT_STREQ(got, "bytes of a pipe");
  ::close(reader);
  ::close(back);
  EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode)) << "replaced";
  EXPECT_EQ(names_in(dir / "real"),
            (std::vector<std::string>{"a.inc", "e.inc", "f.inc", "pipe", "sub"}));
}

TEST_F(RealFileSystemTest, WhatALookOpensIsNeverWaitedForReadOrMadeTheTerminal) {
  // A terminal, with a line typed at it that its program has yet to read.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  int typed_at = ::open(terminal.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(typed_at, 0);
  struct termios modes;
  ASSERT_EQ(::tcgetattr(typed_at, &modes), 0);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO); // so that the master shows what was sent alone
  ASSERT_EQ(::tcsetattr(typed_at, TCSANOW, &modes), 0);
  ASSERT_EQ(::write(master, "typed\n", 6), 6);
  // A pipe that something reads while nothing writes to it.
  ASSERT_EQ(::mkfifo((dir / "p.inc").c_str(), 0600), 0);
  int reader = ::open((dir / "p.inc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const char *name : {"a.inc", "b.inc", "c.inc"})
    write_file(dir / name, "old");
  // Each after a file of the same size, read to compare it: the run then
  // opens the next one to look at it. In a session of its own with no
  // terminal, which opening one may give it.
  EXPECT_EQ(in_child([&] {
              ::alarm(10);
              if (::setsid() < 0)
                return std::string("(no session)");
              auto run = fs.run();
              std::string said = message_of([&] {
                save(*run, dir / "a.inc", "new");
                save(*run, terminal, "sent");
                save(*run, dir / "b.inc", "new");
                save(*run, "/dev/null", "sent");
                save(*run, dir / "c.inc", "new");
                save(*run, dir / "p.inc", "sent");
              });
              int own = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
              return said + (own >= 0 ? ", a terminal of its own" : "");
            }),
            "(no error)");
  char got[64] = {};
  EXPECT_EQ(::read(master, got, sizeof got), 4);
  EXPECT_STREQ(got, "sent");
  char line[64] = {};
  EXPECT_EQ(::read(typed_at, line, sizeof line), 6);
  EXPECT_STREQ(line, "typed\n") << "read by the run";
  char piped[64] = {};
  EXPECT_EQ(::read(reader, piped, sizeof piped), 4);
  EXPECT_STREQ(piped, "sent");
  EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode)) << "replaced";
  EXPECT_EQ(read_file(dir / "c.inc"), "new");
  ::close(reader);
  ::close(typed_at);
  ::close(master);
}

// The machine's setting for links in sticky folders that everyone may write.
const std::string protected_symlinks = "/proc/sys/fs/protected_symlinks";

// The setting as the machine has it: "0", "1", or "" where it cannot be read.
std::string link_protection() {
  std::ifstream in(protected_symlinks);
  std::string value;
  in >> value;
  return value;
}

// Sets the machine's protection of links in sticky folders while the object
// lives, where this process may, and puts the old setting back after.
class LinkProtection {
public:
  explicit LinkProtection(const std::string &wanted) : old_(link_protection()) {
    if (wanted != old_)
      set(wanted);
  }
  ~LinkProtection() {
    if (link_protection() != old_)
      set(old_);
  }
  LinkProtection(const LinkProtection &) = delete;
  LinkProtection &operator=(const LinkProtection &) = delete;

private:
  static void set(const std::string &value) { std::ofstream(protected_symlinks) << value << "\n"; }
  std::string old_;
};

TEST_F(RealFileSystemTest, ALinkInASharedFolderIsFollowedWhereTheMachinesRuleLetsOpenFollowIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "links of other users need root to make";
  const std::string machines = link_protection();
  if (machines.empty())
    GTEST_SKIP() << "no " << protected_symlinks;
  struct Case {
    std::string link, target;
    uid_t owner;
    bool followed_when_protected;
    std::string written;
  } cases[] = {
      {"shared/a.inc", "../vault/secret", 1001, false, "vault/secret"},
      {"shared/b.inc", "../vault/new", 1001, false, "vault/new"},
      {"shared/c.inc", "../vault/mine", 0, true, "vault/mine"},       // this user's link
      {"users/d.inc", "../vault/owners", 1001, true, "vault/owners"}, // the folder owner's
      {"users/e.inc", "../vault/other", 1002, false, "vault/other"},
  };
  // Under the machine's setting, and, where root may raise an unprotected
  // machine's for a moment, under protection too; never lowered, so that a
  // test killed halfway leaves no machine less safe than it was.
  std::vector<std::string> settings{machines};
  if (machines == "0")
    settings.push_back("1");
  int runs = 0;
  for (const std::string &setting : settings) {
    SCOPED_TRACE("fs.protected_symlinks = " + setting);
    LinkProtection protection(setting);
    if (link_protection() != setting)
      continue;
    ++runs;
    // A folder that everyone writes, sticky, as /tmp; and root's own, closed.
    TempDir here(dir.path());
    std::filesystem::create_directory(here / "vault");
    ASSERT_EQ(::chmod((here / "vault").c_str(), 0700), 0);
    write_file(here / "vault/secret", "secret");
    std::filesystem::create_directory(here / "shared");
    ASSERT_EQ(::chmod((here / "shared").c_str(), 01777), 0);
    std::filesystem::create_directory(here / "users");
    ASSERT_EQ(::chmod((here / "users").c_str(), 01777), 0);
    ASSERT_EQ(::chown((here / "users").c_str(), 1001, 1001), 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.link);
      std::filesystem::create_symlink(c.target, here / c.link);
      ASSERT_EQ(::lchown((here / c.link).c_str(), c.owner, c.owner), 0);
      std::string before = exists(here / c.written) ? read_file(here / c.written) : "(none)";
      std::string message = message_of([&] { save(fs, here / c.link, "template"); });
      if (setting == "0" || c.followed_when_protected) {
        EXPECT_EQ(message, "(no error)");
        EXPECT_EQ(read_file(here / c.written), "template");
      } else {
        EXPECT_EQ(message, "Cannot create file \"" + here / c.link + "\". Permission denied");
        EXPECT_EQ(exists(here / c.written) ? read_file(here / c.written) : "(none)", before);
      }
      EXPECT_TRUE(std::filesystem::is_symlink(here / c.link));
    }
  }
  EXPECT_EQ(link_protection(), machines);
  EXPECT_GE(runs, 1) << "the machine's own setting is neither 0 nor 1";
}

TEST(NamesOpenedFile, OnlyAWholePathOfAFileStillThere) {
  struct Case {
    std::string path;
    std::uint64_t links;
    bool names;
  } cases[] = {
      {"/a/b.inc", 1, true},
      {"/a/b.inc", 2, true},
      {"/", 1, true},
      {"/a/b.inc (deleted)", 1, false}, // this name removed, another kept
      {"/a/b.inc", 0, false},           // removed
      {"pipe:[7]", 1, false},
      {"a/b.inc", 1, false},
      {"", 1, false},
      {"/" + std::string(PATH_MAX - 2, 'n'), 1, true},
      {"/" + std::string(PATH_MAX - 1, 'n'), 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(names_opened_file(c.path, c.links), c.names);
  }
}

// Gives the calling process mounts of its own, so that nothing it mounts
// reaches the test's. In a chroot "/" may be no mount point (EINVAL): what it
// sits in is then as the chroot's maker set it up.
bool own_mounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || errno == EINVAL);
}

TEST_F(RealFileSystemTest, WhereProcCannotNameTheFileALinksTextLeadsToIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "covering /proc needs root";
  std::filesystem::create_directories(dir / "real/sub");
  make_links(dir, {{"b.inc", "real/sub/b"}, {"real/sub/b", "../b.inc"}, {"c.inc", "real/c.inc"}});
  // In a child of its own mounts: /proc empty, or its fd links made by hand.
  struct Case {
    const char *name;
    std::string reads; // what every /proc/self/fd/N reads, "" none
  } cases[] = {
      {"no /proc", ""},
      {"a name that is no path", "pipe:[7]"},
      {"a removed file", dir / "real/b.inc (deleted)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "real/b.inc", "old");
    std::filesystem::remove(dir / "real/c.inc");
    std::string said = in_child([&]() -> std::string {
      if (!own_mounts() || ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        return "(no mounts of its own)";
      if (!c.reads.empty()) {
        std::filesystem::create_directories("/proc/self/fd");
        for (int fd = 0; fd < 64; ++fd)
          std::filesystem::create_symlink(c.reads, "/proc/self/fd/" + std::to_string(fd));
      }
      return message_of([&] { save(fs, dir / "b.inc", "b"); }) + "\n" +
             message_of([&] { save(fs, dir / "c.inc", "c"); });
    });
    if (said == "(no mounts of its own)")
      GTEST_SKIP() << said;
    EXPECT_EQ(said, "(no error)\n(no error)");
    EXPECT_EQ(read_file(dir / "real/b.inc"), "b");
    EXPECT_EQ(read_file(dir / "real/c.inc"), "c");
    EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"b.inc", "c.inc", "sub"}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "b.inc"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "c.inc"));
  }
}

TEST_F(RealFileSystemTest, ALinkIntoAnotherProcesssMountsReachesItsFileNotOursOfThatPath) {
  // The kernel names an open file by its path in the mounts it lies in: a
  // file reached through /proc/PID/root of a process with mounts of its own
  // has a name that here is another file's, which must stay as it was.
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounts of its own need root";
  std::filesystem::create_directories(dir / "m");
  write_file(dir / "m/a.inc", "ours");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::alarm(30); // gone even should the test not end it
    if (!own_mounts() || ::mount("kolvex", (dir / "m").c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(1);
    std::ofstream(dir / "m/a.inc") << "theirs";
    ssize_t ignored = ::write(ready[1], "x", 1);
    (void)ignored;
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  bool mounted = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!mounted) {
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no mounts of its own";
  }
  const std::string theirs = "/proc/" + std::to_string(holder) + "/root" + (dir / "m/a.inc");
  std::filesystem::create_symlink(theirs, dir / "a.inc");
  std::string message = message_of([&] { save(fs, dir / "a.inc", "new"); });
  std::string reached = read_file(theirs);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(message, "(no error)");
  EXPECT_EQ(reached, "new");
  EXPECT_EQ(read_file(dir / "m/a.inc"), "ours");
  EXPECT_EQ(names_in(dir / "m"), std::vector<std::string>{"a.inc"});
}

TEST_F(RealFileSystemTest, FollowsFortyLinksAndRefusesTheFortyFirst) {
  for (int links : {40, 41}) {
    SCOPED_TRACE(links);
    std::string folder = dir / std::to_string(links);
    std::filesystem::create_directory(folder);
    write_file(folder + "/real.inc", "old bytes");
    std::filesystem::create_symlink("l1", folder + "/a.inc");
    for (int i = 1; i < links; ++i)
      std::filesystem::create_symlink(i + 1 < links ? "l" + std::to_string(i + 1) : "real.inc",
                                      folder + "/l" + std::to_string(i));
    // A file that cannot be written whole must keep its bytes, too.
    std::string message = message_on_full_disk([&] { save(fs, folder + "/a.inc", "new"); });
    if (links == 40) {
      EXPECT_EQ(message, "(no error)");
      EXPECT_EQ(read_file(folder + "/real.inc"), "new");
    } else {
      EXPECT_EQ(message,
                "Cannot create file \"" + folder + "/a.inc\". Too many levels of symbolic links");
      EXPECT_EQ(read_file(folder + "/real.inc"), "old bytes");
    }
  }
}

TEST_F(RealFileSystemTest, ReadsALinksTextWholeWhateverItsSizeSays) {
  // The links in /proc/self/fd say 64 bytes, whatever their text holds.
  const std::string name = std::string(120, 'r') + ".inc";
  write_file(dir / name, "old");
  int open_file = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open_file, 0);
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(open_file), dir / "a.inc");
  save(fs, dir / "a.inc", "new");
  ::close(open_file);
  EXPECT_EQ(read_file(dir / name), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.inc", name}));
}

TEST_F(RealFileSystemTest, WorksInAFolderDeeperThanAPathMayBeLong) {
  std::string saved = std::filesystem::current_path();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const std::string step(200, 'd');
  std::string deep = dir.path();
  for (int depth = 0; depth < 25; ++depth) { // 5,000 bytes and more
    ASSERT_EQ(::mkdir(step.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(step.c_str()), 0);
    deep += "/" + step;
  }
  std::string new_file = message_of([&] { save(fs, "./a.inc", "new"); });
  std::string replaced = message_of([&] { save(fs, "./a.inc", "newer"); });
  std::string failed = message_of([&] { save(fs, "./missing/a.inc", "x"); });
  std::string bytes = read_file("a.inc");
  // Back up and away, removing as it goes: the whole path is too long for
  // any call.
  ::unlink("a.inc");
  for (int depth = 0; depth < 25; ++depth) {
    ASSERT_EQ(::chdir(".."), 0);
    ::rmdir(step.c_str());
  }
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  EXPECT_EQ(new_file, "(no error)");
  EXPECT_EQ(replaced, "(no error)");
  EXPECT_EQ(bytes, "newer");
  EXPECT_EQ(failed, "Cannot create file \"" + deep + "/missing/a.inc\". No such file or directory");
}

TEST_F(RealFileSystemTest, AReplacedFileKeepsModeOwnerAndGroupAsFarAsItsUserMay) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "other users' files need root to make";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); // no set-group-id: groups come from the user
  struct Case {
    const char *name;
    uid_t runner;
    std::vector<gid_t> groups;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t owner_after;
    gid_t group_after;
  } cases[] = {
      {"root, another user's file", 0, {0}, 1001, 1001, 0666, 1001, 1001},
      {"root, its own file of another group", 0, {0}, 0, 2000, 0664, 0, 2000},
      {"root, set-id bits", 0, {0}, 1001, 2000, 06755, 1001, 2000},
      {"root, another user's file with the set-group-id bit",
       0,
       {0},
       1234,
       2345,
       02754,
       1234,
       2345},
      {"a user, its own file of a second group", 1002, {1002, 2000}, 1002, 2000, 0664, 1002, 2000},
      {"a member of the file's group", 1002, {1002, 2000}, 1001, 2000, 0664, 1002, 2000},
      {"a user of neither", 1002, {1002}, 1001, 3000, 0646, 1002, 1002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "a.inc", "old");
    ASSERT_EQ(::chown((dir / "a.inc").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod((dir / "a.inc").c_str(), c.mode), 0);
    struct stat before = stat_of(dir / "a.inc");
    EXPECT_EQ(message_as(c.runner, c.groups, [&](RealDisk &as) { save(as, dir / "a.inc", "new"); }),
              "(no error)");
    struct stat after = stat_of(dir / "a.inc");
    EXPECT_EQ(read_file(dir / "a.inc"), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_uid, c.owner_after);
    EXPECT_EQ(after.st_gid, c.group_after);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    std::filesystem::remove(dir / "a.inc");
  }
}

TEST_F(RealFileSystemTest, ANameTooLongForTheSuffixUsesTheShortFormAndItsLeftoversGo) {
  const std::string name = std::string(246, 'n') + ".inc"; // 250 bytes: no room for the suffix
  write_file(dir / name, "old");
  write_file(dir / ".kolvex-7", "the short form, left by a run that is gone");
  save(fs, dir / name, "new");
  EXPECT_EQ(read_file(dir / name), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST_F(RealFileSystemTest, ASlashAfterALeadByteEndsAFolderAsTheKernelSeesIt) {
  // Under GBK "\x81/" would be one character; the kernel sees a folder, here
  // a link out of the list's folder. The line names a model "evil".
  std::filesystem::create_directories(dir / "list");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink("../elsewhere", dir / "list/\x81");
  write_file(dir / "list/m.txt", "\x81/evil\r\n");
  const Rules gbk{Style::posix, lead_bytes_in({{0x81, 0xFE}})};
  bool list_file_mode = false;
  Choice choice = choose_models({dir / "list/m.txt"}, fs, gbk, list_file_mode);
  generate(choice, list_file_mode, Template(built_in_template, gbk.lead), fs, gbk);
  EXPECT_TRUE(exists(dir / "list/evil.inc"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST_F(RealFileSystemTest, ReadingAPipeWaitsOnlyForAWriter) {
  RealDisk quick(Language::english, 100);
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(message_of([&] { quick.read(dir / "pipe.txt"); }),
            "Cannot open file \"" + dir / "pipe.txt" + "\". Nothing writes to the pipe");
  // The reason in the language the file system was made with; the frame stays.
  RealDisk polish(Language::polish, 100);
  EXPECT_EQ(message_of([&] { polish.read(dir / "pipe.txt"); }),
            "Cannot open file \"" + dir / "pipe.txt" + "\". Nic nie zapisuje do potoku");
}

// How many descriptors the process has open.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Writes `files` in one run, each with its own bytes; the messages of the
// failures, one a line.
std::string run_of(Disk &fs, const std::vector<std::string> &files) {
  std::string messages;
  auto run = fs.run();
  for (const std::string &file : files) {
    std::string failed = message_of([&] { save(*run, file, "bytes of " + file); });
    if (failed != "(no error)")
      messages += failed + "\n";
  }
  return messages;
}

TEST_F(RealFileSystemTest, ARunLeavesNothingOpen) {
  struct Case {
    const char *name;
    std::function<void()> prepare;
    std::vector<std::string> files;
    bool fails;
  };
  const std::string d = dir / "d", other = dir / "other";
  std::filesystem::create_directories(d);
  std::filesystem::create_directories(other);
  Case cases[] = {
      {"new", [] {}, {d + "/a.inc", d + "/b.inc", other + "/c.inc"}, false},
      {"replace", [&] { write_file(d + "/a.inc", "old"); }, {d + "/a.inc", d + "/b.inc"}, false},
      {"unchanged", [] {}, {d + "/a.inc", d + "/b.inc"}, false},
      {"device",
       [&] { std::filesystem::create_symlink("/dev/null", d + "/null.inc"); },
       {d + "/null.inc"},
       false},
      {"leftovers",
       [&] {
         write_file(d + "/a.inc", "old");
         write_file(d + "/a.inc.kolvex-7", "left by a run that is gone");
       },
       {d + "/a.inc"},
       false},
      {"links",
       [&] {
         write_file(other + "/real.inc", "old");
         std::filesystem::create_symlink("../other/real.inc", d + "/l.inc");
         std::filesystem::create_symlink("../other/new.inc", d + "/dangling.inc");
       },
       {d + "/l.inc", d + "/dangling.inc"},
       false},
      {"a link to itself",
       [&] { std::filesystem::create_symlink("self.inc", d + "/self.inc"); },
       {d + "/self.inc"},
       true},
      {"missing folder", [] {}, {d + "/a.inc", dir / "none/a.inc"}, true},
      {"folder in its place",
       [&] { std::filesystem::create_directories(d + "/f.inc"); },
       {d + "/f.inc", d + "/b.inc"},
       true},
      {"pipe without a reader",
       [&] { ::mkfifo((d + "/p.inc").c_str(), 0600); },
       {d + "/p.inc"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    int before = open_descriptors();
    EXPECT_EQ(run_of(fs, c.files).empty(), !c.fails);
    EXPECT_EQ(open_descriptors(), before);
    // And one write alone, a run of its own.
    (void)message_of([&] { save(fs, c.files.front(), "bytes of " + c.files.front()); });
    EXPECT_EQ(open_descriptors(), before);
  }
  EXPECT_FALSE(exists(d + "/a.inc.kolvex-7"));
  // A full disk: in a child, whose files may not grow past 8 bytes.
  write_file(d + "/a.inc", "old");
  EXPECT_EQ(in_child([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              struct rlimit limit = {8, 8};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              int before = open_descriptors();
              std::string failed = run_of(fs, {d + "/a.inc", d + "/new.inc"});
              return failed + std::to_string(open_descriptors() - before) + " left";
            }),
            "Stream write error\nStream write error\n0 left");
}

// How many descriptors the process's table holds before it has to grow.
size_t descriptor_table_size() {
  std::string status = read_file("/proc/self/status");
  size_t at = status.find("\nFDSize:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 8));
}

// Growing the table of descriptors waits for every processor where the
// program has threads: a run makes room for what it may hold before it
// starts any.
TEST_F(RealFileSystemTest, ARunMakesRoomForItsFilesBeforeItsThreadsStart) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit limit = before;
  limit.rlim_cur = std::min<rlim_t>(before.rlim_max, 3000);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  auto run = fs.run();
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_GE(descriptor_table_size(), limit.rlim_cur);
}

// The runs of a disk share what closes the files they replaced: one that
// ends has them closed, while another goes on. Files of another size are
// held for their rename by a descriptor of their own, those of the same
// size by the one they were read through.
TEST_F(RealFileSystemTest, ARunThatEndsBeforeAnotherLeavesNothingOpen) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(dir / ("r" + std::to_string(i) + ".inc"));
    write_file(files.back(), i < 5 ? "old" : "BYTES of " + files.back());
  }
  auto other = fs.run();
  save(*other, dir / "o.inc", "a new file"); // which keeps its folder open
  const int before = open_descriptors();
  EXPECT_EQ(run_of(fs, files), "");
  EXPECT_EQ(open_descriptors(), before);
  for (const std::string &file : files)
    EXPECT_EQ(read_file(file), "bytes of " + file);
}

TEST_F(RealFileSystemTest, ARunLeavesNothingOpenWhereClosingMayFailAndWhereItCannot) {
  // Closing a file may report a failed write on ramfs, as on network file
  // systems, and never on tmpfs; the successor's lock is kept in another way
  // on each, whatever file system the test's folder lies on.
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a file system needs root";
  for (const char *type : {"ramfs", "tmpfs"}) {
    SCOPED_TRACE(type);
    const std::string m = dir / type;
    std::filesystem::create_directories(m);
    std::string said = in_child([&]() -> std::string {
      if (!own_mounts() || ::mount("kolvex", m.c_str(), type, 0, nullptr) != 0)
        return "(no mounts of its own)";
      write_file(m + "/old.inc", "old");
      write_file(m + "/same.inc", "bytes of " + m + "/same.inc");
      write_file(m + "/full.inc", "old");
      int before = open_descriptors();
      std::string said = run_of(fs, {m + "/new.inc", m + "/old.inc", m + "/same.inc"});
      // A full disk: files may not grow past 8 bytes.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {8, 8};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      said += run_of(fs, {m + "/full.inc", m + "/full-new.inc"});
      said += std::to_string(open_descriptors() - before) + " left\n";
      for (const std::string &name : names_in(m))
        said += name + ": " + read_file(m + "/" + name) + "\n";
      return said;
    });
    if (said == "(no mounts of its own)")
      GTEST_SKIP() << said;
    std::string expected = "Stream write error\nStream write error\n0 left\nfull.inc: old\n";
    for (const char *name : {"new.inc", "old.inc", "same.inc"})
      expected += std::string(name) + ": bytes of " + m + "/" + name + "\n";
    EXPECT_EQ(said, expected);
  }
}

TEST_F(RealFileSystemTest, AFolderRenamedDuringARunKeepsThatRunsFiles) {
  // The folder is opened once for the files of a run that go there, also
  // when another folder's file comes between; the next run finds the folder
  // made in its place.
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "an old file" : "a new file");
    TempDir here(dir.path());
    std::filesystem::create_directories(here / "d");
    std::filesystem::create_directories(here / "o");
    if (replacing)
      write_file(here / "d/b.inc", "old");
    Choice choice{{here / "d/a.t3d", here / "o/c.t3d", here / "d/b.t3d"}, here / "d/a.t3d"};
    generate(choice, false, Template("[NAZWA_PLIKU]"), fs, {Style::posix, {}},
             [&](size_t done, size_t) {
               if (done == 1) { // between the two files
                 std::filesystem::rename(here / "d", here / "renamed");
                 std::filesystem::create_directories(here / "d");
               }
               return true;
             });
    EXPECT_EQ(names_in(here / "renamed"), (std::vector<std::string>{"a.inc", "b.inc"}));
    EXPECT_EQ(read_file(here / "renamed/b.inc"), "b\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(here / "d"));
    generate(choice, false, Template("[NAZWA_PLIKU]"), fs, {Style::posix, {}});
    EXPECT_EQ(names_in(here / "d"), (std::vector<std::string>{"a.inc", "b.inc"}));
  }
}

TEST_F(RealFileSystemTest, ARunKeepsAsManyFoldersOpenAsTheLimitOfOpenFilesAllows) {
  // Files in 80 folders, twice round: each goes where its path names, and the
  // run never holds more folders than it keeps under the limit at its start.
  std::vector<std::string> files;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      std::string folder = dir / ("f" + std::to_string(i));
      std::filesystem::create_directories(folder);
      files.push_back(folder + "/" + std::to_string(round) + ".inc");
    }
  }
  struct rlimit before_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before_limit), 0);
  const struct {
    rlim_t open_files;
    int most; // folders open at once
  } cases[] = {{128, 32}, {200, 68}, {1024, 80}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.open_files);
    if (c.open_files > before_limit.rlim_max) {
      std::printf("not played: the hard limit of open files is %llu\n",
                  static_cast<unsigned long long>(before_limit.rlim_max));
      continue;
    }
    for (const std::string &file : files)
      std::filesystem::remove(file);
    struct rlimit limit = before_limit;
    limit.rlim_cur = c.open_files;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    int before = open_descriptors(), most = 0;
    {
      auto run = fs.run();
      ::setrlimit(RLIMIT_NOFILE, &before_limit); // the run took its measure
      for (const std::string &file : files) {
        EXPECT_EQ(message_of([&] { save(*run, file, "bytes"); }), "(no error)") << file;
        most = std::max(most, open_descriptors() - before);
      }
    }
    ::setrlimit(RLIMIT_NOFILE, &before_limit);
    EXPECT_EQ(most, c.most);
    EXPECT_EQ(open_descriptors(), before);
    for (const std::string &file : files)
      EXPECT_EQ(read_file(file), "bytes") << file;
  }
}

TEST_F(RealFileSystemTest, APoolOfWritersSharesTheFoldersItMayKeepOpen) {
  // Each writer has a run of its own: together they keep no more folders
  // open than one run may, or models that go round many folders would find
  // the limit of open files before the end.
  kolvex::ModelList models;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 200; ++i) {
      std::string folder = dir / ("f" + std::to_string(i));
      std::filesystem::create_directories(folder);
      models.push_back(folder + "/" + std::to_string(round) + ".t3d");
    }
  struct rlimit before_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before_limit), 0);
  struct rlimit limit = before_limit;
  limit.rlim_cur = std::min<rlim_t>(192, before_limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  // As many writers as the disk gives under this limit, with their files
  // made ahead: a few, however many processors there are.
  ASSERT_GT(fs.writers(dir / "f0/0.inc"), 1u);
  Job job{
      models, std::string(models.front()), false, Template("[NAZWA_PLIKU]"), {Style::posix, {}}};
  job.writers_from = 0;
  const RunResult result = run(job, fs, Cancel());
  ::setrlimit(RLIMIT_NOFILE, &before_limit);
  EXPECT_EQ(result.failure ? failure_text(result.failure, Language::english) : "", "");
  EXPECT_EQ(result.tally.written, models.size());
  for (std::string_view model : models) {
    std::string include(model.substr(0, model.size() - 4));
    EXPECT_EQ(read_file(include + ".inc"), include.substr(include.rfind('/') + 1) + "\r\n");
  }
}

TEST(OpenFiles, AProgramMayKeepOpenWhatTheHardLimitAllows) {
  // A low soft limit is raised as far as the most folders a run keeps need,
  // never past the hard one.
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = {std::min<rlim_t>(before.rlim_max, 128), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  allow_open_files();
  struct rlimit after;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(after.rlim_cur,
            std::min<rlim_t>(before.rlim_max, LinuxDisk::open_files_for_most_folders));
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

} // namespace
} // namespace kolvex
