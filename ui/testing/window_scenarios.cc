// What both windows do alike, written once and run against each toolkit's
// real window through its driver, over real files.
#include "ui/testing/window_driver.h"

#include "host/testing/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/language.h"
#include "host/host.h"

#ifdef _WIN32
#include "host/windows/wide.h"

#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kolvex::ui::testing {
namespace {

using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

// The system's words for a missing file and a missing folder.
#ifdef _WIN32
const std::string no_such_file = system_error_text(ERROR_FILE_NOT_FOUND);
// Windows tells the two cases apart: the last name is missing, or a folder on the way to it.
const std::string no_such_folder = system_error_text(ERROR_PATH_NOT_FOUND);
#else
// POSIX has one error, ENOENT, for both cases, so the two texts are the same here.
const std::string no_such_file = "No such file or directory";
const std::string no_such_folder = "No such file or directory";
#endif

// One string for all four numbers, so that a failed comparison prints the whole place: left 8, top
// 8, width 441 and height 25 give "8,8 441x25".
std::string describe(const Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

// Labels are as wide as their text in the font at hand: their place without it.
std::string corner_of(const Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " h" + std::to_string(r.height);
}

// A named pipe whose writer writes one line and stays, for 10 seconds at
// most, so that a window that waits for its end waits that long and no more.
// Under Wine the pipe and its writer are Linux ones, in a Linux folder of
// their own, which Wine reads as files of the Z: drive: Windows itself has no
// such pipe in its folders, and Wine does not remove one (it opens what it
// removes, and opening a pipe that nothing writes to waits for ever).
class StayingWriter {
public:
  StayingWriter(const TempDir &dir, std::string_view line) {
#ifdef _WIN32
    (void)dir;
    static int made_here = 0;
    folder_ = "/tmp/kolvex-pipe-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++made_here);
    path_ = "Z:" + folder_ + "/models.txt";
    std::replace(path_.begin(), path_.end(), '/', '\\');
    // The line as printf's escapes, so that its breaks pass the command line.
    std::string escaped;
    for (char c : line)
      escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    // Wine tells nothing of a pipe's attributes: the shell says when it is made.
    spawn("mkdir " + folder_ + " && mkfifo " + folder_ + "/models.txt && echo $$ >" + folder_ +
          "/pid && touch " + folder_ + "/ready && exec 3>" + folder_ + "/models.txt && printf '" +
          escaped + "' >&3 && sleep 10; touch " + folder_ + "/done");
    for (int i = 0; i < 1000 && !made(); ++i)
      Sleep(10);
#else
    path_ = dir / "models.txt";
    if (::mkfifo(path_.c_str(), 0600) != 0)
      return;
    const std::string bytes(line);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a process with threads.
      int fd = ::open(path_.c_str(), O_WRONLY);
      ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
      (void)ignored;
      struct timespec stay = {10, 0};
      ::nanosleep(&stay, nullptr);
      ::_exit(0);
    }
#endif
  }
  StayingWriter(const StayingWriter &) = delete;
  StayingWriter &operator=(const StayingWriter &) = delete;
  ~StayingWriter() {
#ifdef _WIN32
    // The writer may still wait for a reader.
    spawn("kill $(cat " + folder_ + "/pid); rm -rf " + folder_);
    for (int i = 0;
         i < 1000 && GetFileAttributesW(to_wide("Z:" + folder_).c_str()) != INVALID_FILE_ATTRIBUTES;
         ++i)
      Sleep(10);
#else
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
#endif
  }

  /// The pipe, named as the window names it.
  const std::string &path() const { return path_; }
  /// Whether the pipe could be made here.
  bool made() const {
#ifdef _WIN32
    return GetFileAttributesW(to_wide("Z:" + folder_ + "\\ready").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
#else
    return pid_ > 0;
#endif
  }
  /// Whether the writer still holds the pipe open.
  bool stays() const {
#ifdef _WIN32
    return GetFileAttributesW(to_wide("Z:" + folder_ + "\\done").c_str()) ==
           INVALID_FILE_ATTRIBUTES;
#else
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
#endif
  }

private:
#ifdef _WIN32
  // Runs a Linux shell's `script`, as Wine runs a Linux program; nothing
  // when this is Windows itself.
  static void spawn(const std::string &script) {
    std::wstring command = L"sh -c \"" + to_wide(script) + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &start, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  std::string folder_; // the Linux one
#else
  pid_t pid_ = -1;
#endif
  std::string path_;
};

// GoogleTest builds a new fixture for each test, so each starts with its own folder and its own
// window. The window is declared after the folder and is therefore destroyed before it; keep that
// order.
class Window : public ::testing::Test {
protected:
  TempDir dir;
  std::unique_ptr<WindowDriver> window = open_window();
};

TEST_F(Window, StartsWithTheDesignedTextsAndPlaces) {
  EXPECT_EQ(window->caption(), "Kolvex");
  EXPECT_EQ(window->text_of("Button2"), "Wybierz modele");
  EXPECT_EQ(window->text_of("Label4"), "Lista plików:");
  EXPECT_EQ(window->text_of("Label1"), "Szablon pliku:");
  EXPECT_EQ(window->text_of("Label2"), "Szablon nazwy pliku:");
  EXPECT_EQ(window->text_of("Edit1"), "[NAZWA_PLIKU].inc");
  EXPECT_EQ(window->text_of("Button1"), "Generuj pliki .inc");
  EXPECT_EQ(window->text_of("Label3"), "Wykonanie: zespół Kolvex");
  EXPECT_EQ(window->memo_text(),
            "origin (p2) (p3) (p4)\n"
            "rotate 0 (p5) 0\n"
            "node 500 0 none model 0 0 0 0 posers/[NAZWA_PLIKU].inc (p1) endmodel\n"
            "\n"
            "rotate 0 0 0\n"
            "endorigin");
  EXPECT_EQ(window->shown_rows(), 0u);
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(window->session().chosen_path(), "");

  // The memo has the focus, then the tab order runs field, buttons, list.
  EXPECT_EQ(window->tab_order(),
            (std::vector<std::string>{"Zawartosc", "Edit1", "Button1", "Button2", "Lista"}));

  // The labels name the list, the memo and the field for screen readers.
  EXPECT_EQ(window->label_of("Lista"), "Label4");
  EXPECT_EQ(window->label_of("Zawartosc"), "Label1");
  EXPECT_EQ(window->label_of("Edit1"), "Label2");
  // Both buttons are checked on one line of code, so the streamed name tells which of them failed.
  for (std::string_view unnamed : {"Button1", "Button2"})
    EXPECT_EQ(window->label_of(unnamed), "") << unnamed;

  EXPECT_EQ(window->client_size(), (Size{457, 496}));
  // The wide controls leave a margin of 8 on both sides: 8 + 441 + 8 = 457, the client width.
  EXPECT_EQ(describe(window->place_of("Button2")), "8,8 441x25");
  EXPECT_EQ(describe(window->place_of("Lista")), "8,56 441x97");
  EXPECT_EQ(describe(window->place_of("Zawartosc")), "8,192 441x209");
  EXPECT_EQ(describe(window->place_of("Edit1")), "8,424 441x21");
  EXPECT_EQ(describe(window->place_of("Button1")), "8,448 441x25");
  EXPECT_EQ(corner_of(window->place_of("Label4")), "8,40 h13");
  EXPECT_EQ(corner_of(window->place_of("Label1")), "8,176 h13");
  EXPECT_EQ(corner_of(window->place_of("Label2")), "8,408 h13");
  EXPECT_EQ(corner_of(window->place_of("Label3")), "288,480 h13");
}

// The client area grows by 120 x 80. The wide controls take up the width and the memo alone the
// height (209 + 80 = 289). What stands below the memo moves down by 80, and Label3 moves right as
// well: 288 + 120 = 408.
TEST_F(Window, ResizingFollowsTheAnchors) {
  window->resize_client({457 + 120, 496 + 80});
  EXPECT_EQ(describe(window->place_of("Button2")), "8,8 561x25");
  EXPECT_EQ(describe(window->place_of("Lista")), "8,56 561x97");
  EXPECT_EQ(describe(window->place_of("Zawartosc")), "8,192 561x289");
  EXPECT_EQ(describe(window->place_of("Edit1")), "8,504 561x21");
  EXPECT_EQ(describe(window->place_of("Button1")), "8,528 561x25");
  EXPECT_EQ(corner_of(window->place_of("Label4")), "8,40 h13");
  EXPECT_EQ(corner_of(window->place_of("Label1")), "8,176 h13");
  EXPECT_EQ(corner_of(window->place_of("Label2")), "8,488 h13");
  EXPECT_EQ(corner_of(window->place_of("Label3")), "408,560 h13");
}

bool overlap(const Rect &a, const Rect &b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// Dragged small, the window stops at a size where every control still has
// its own room, inside the window, and the memo shows three lines.
TEST_F(Window, StopsAtASizeWhereNoControlLiesOverAnother) {
  const char *names[] = {"Button2", "Label4", "Lista",   "Label1", "Zawartosc",
                         "Label2",  "Edit1",  "Button1", "Label3"};
  for (Size asked : {Size{250, 200}, Size{100, 100}, Size{600, 100}}) {
    SCOPED_TRACE(std::to_string(asked.width) + "x" + std::to_string(asked.height));
    window->resize_client(asked);
    const Size client = window->client_size();
    EXPECT_EQ(client.width, std::max(asked.width, 240));
    EXPECT_EQ(client.height, 360);
    for (size_t i = 0; i < std::size(names); ++i) {
      const Rect r = window->place_of(names[i]);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left + r.width <= client.width &&
                  r.top + r.height <= client.height)
          << names[i] << " at " << describe(r);
      for (size_t j = 0; j < i; ++j)
        EXPECT_FALSE(overlap(r, window->place_of(names[j]))) << names[i] << " over " << names[j];
    }
    EXPECT_GE(window->memo_lines(), 3);
  }
  // Larger again, as any window.
  window->resize_client({457, 496});
  EXPECT_EQ(window->client_size(), (Size{457, 496}));
  EXPECT_EQ(describe(window->place_of("Zawartosc")), "8,192 441x209");
}

// What the list draws after each choice: the rows of that choice, from the
// first, and nothing of the one before.
TEST_F(Window, TheListDrawsTheRowsOfEachChoice) {
  EXPECT_EQ(window->rows_drawn(), std::vector<std::string>{});
  std::string lines;
  for (int i = 0; i < 40; ++i)
    lines += "row" + std::to_string(i) + ".t3d\n";
  write_file(dir / "models.txt", lines);
  window->choose({dir / "models.txt"});
  std::vector<std::string> rows = window->rows_drawn();
  // The list is seven rows high, and may show a part of the eighth.
  ASSERT_GE(rows.size(), 7u);
  EXPECT_LE(rows.size(), 8u);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], "row" + std::to_string(i));
  EXPECT_TRUE(window->list_painted());
  // Scrolled to its end, then a shorter choice still longer than the list
  // is high: its rows from the top, not from where the list had scrolled to.
  window->select_row(39);
  EXPECT_EQ(window->rows_drawn().back(), "row39");
  lines.clear();
  for (int i = 0; i < 20; ++i)
    lines += "short" + std::to_string(i) + ".t3d\n";
  write_file(dir / "shorter.txt", lines);
  window->choose({dir / "shorter.txt"});
  EXPECT_EQ(window->shown_rows(), 20u);
  rows = window->rows_drawn();
  ASSERT_GE(rows.size(), 7u);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], "short" + std::to_string(i));
  EXPECT_TRUE(window->list_painted());
  // Then one shorter than the list is high: its rows alone.
  window->select_row(19);
  window->choose({dir / "a.t3d", dir / "b.t3d"});
  EXPECT_EQ(window->rows_drawn(), (std::vector<std::string>{dir / "a.t3d", dir / "b.t3d"}));
  EXPECT_TRUE(window->list_painted());
  // A cancel keeps them; a drop shows its own.
  window->choose({});
  EXPECT_EQ(window->rows_drawn(), (std::vector<std::string>{dir / "a.t3d", dir / "b.t3d"}));
  window->drop({dir / "c.t3d"});
  EXPECT_EQ(window->rows_drawn(), std::vector<std::string>{dir / "c.t3d"});
  EXPECT_TRUE(window->list_painted());
  // A list file that cannot be read leaves none.
  window->report_of([&] { window->choose({dir / "missing.txt"}); });
  EXPECT_EQ(window->rows_drawn(), std::vector<std::string>{});
  EXPECT_TRUE(window->list_painted());
}

// A list file that is a pipe whose writer stays: the window goes on while
// it is read, past a moment shows the progress, and "Anuluj" chooses
// nothing; a huge list file chosen shows its rows as any list does.
TEST_F(Window, AListFileWhoseReadWaitsKeepsTheWindowGoingAndCanBeCancelled) {
  window->choose({dir / "x.t3d"});
  window->set_progress_pacing({200, 50});
  {
    StayingWriter writer(dir, "a.t3d\r\n");
    if (!writer.made())
      GTEST_SKIP() << "no named pipe in a folder here";
    bool writer_stayed = false;
    ReadSeen seen = window->choose_reading(writer.path(), Stop::click_cancel,
                                           [&] { writer_stayed = writer.stays(); });
    EXPECT_TRUE(seen.answered);
    EXPECT_TRUE(writer_stayed);
    EXPECT_TRUE(seen.progress);
    EXPECT_EQ(seen.label, "Wczytywanie listy plików…");
    EXPECT_EQ(seen.button, "Anuluj");
    EXPECT_TRUE(seen.modal);
    EXPECT_FALSE(seen.closed);
    EXPECT_TRUE(writer.stays());
  }
  EXPECT_EQ(window->session().models(), ModelList{dir / "x.t3d"});
  EXPECT_EQ(window->session().chosen_path(), dir / "x.t3d");
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(window->rows_drawn(), std::vector<std::string>{dir / "x.t3d"});
  EXPECT_FALSE(window->progress_open());
  EXPECT_TRUE(window->buttons_enabled());

  // A large list, which takes more than a moment, shows its rows once read.
  auto model = [](size_t i) {
    std::string name = "m";
    return name += std::to_string(i);
  };
  std::string lines;
  for (size_t i = 0; i < 2'000'000; ++i)
    lines.append(model(i)).append(".t3d\n");
  write_file(dir / "large.txt", lines);
  window->choose({dir / "large.txt"});
  EXPECT_EQ(window->session().models().size(), 2'000'000u);
  EXPECT_EQ(window->shown_rows(), 2'000'000u);
  const std::vector<std::string> rows = window->rows_drawn();
  ASSERT_GE(rows.size(), 7u);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], model(i));
  window->select_row(1'999'999);
  EXPECT_EQ(window->rows_drawn().back(), "m1999999");
}

// Closed while a list file is read, the window goes at once and chooses nothing.
TEST_F(Window, ClosedWhileAListFileIsReadTheWindowGoes) {
  StayingWriter writer(dir, "a.t3d\r\n");
  if (!writer.made())
    GTEST_SKIP() << "no named pipe in a folder here";
  bool writer_stayed = false;
  ReadSeen seen = window->choose_reading(writer.path(), Stop::close_window,
                                         [&] { writer_stayed = writer.stays(); });
  EXPECT_TRUE(seen.answered);
  EXPECT_TRUE(writer_stayed);
  EXPECT_TRUE(seen.closed);
  EXPECT_TRUE(writer.stays());
  EXPECT_EQ(window->session().models(), ModelList{});
  EXPECT_FALSE(window->session().reading());
}

TEST_F(Window, GeneratingAnEmptyListWritesAndShowsNothing) {
  Report report = window->report_of([&] { window->generate(); });
  EXPECT_FALSE(report.shown);
  // A run that has nothing to do must still leave the buttons usable.
  EXPECT_TRUE(window->buttons_enabled());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Window, ChoosingAListFileAndGeneratingTwice) {
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "models.txt", "a.t3d\r\nsub\\b.t3d\r\n");
  window->choose({dir / "models.txt"});
  // Lines of a list lose their line end and their .t3d but keep their folder: "sub\b.t3d" becomes
  // the model "sub\b".
  EXPECT_EQ(window->session().models(), (ModelList{"a", "sub\\b"}));
  EXPECT_EQ(window->shown_rows(), 2u);
  EXPECT_TRUE(ListFileMode);

  window->set_memo_text("x [NAZWA_PLIKU]\ny");
  // The second pass meets the files of the first and must leave the same bytes, with the list mode
  // still on.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    window->generate();
    // The memo's LF becomes CRLF, the last line gets one too, and the placeholder becomes the bare
    // name: for the model "sub\b" the memo gives "x b", then "y".
    EXPECT_EQ(read_file(dir / "a.inc"), "x a\r\ny\r\n");
    EXPECT_EQ(read_file(dir / "b.inc"), "x b\r\ny\r\n");
    // Output of a list goes beside the list file, even for a model that the list places in a
    // subfolder.
    EXPECT_FALSE(exists(dir / "sub/b.inc"));
    EXPECT_TRUE(ListFileMode);
  }

  // A cancel keeps the list; the next dialog starts on the chosen path.
  window->choose({});
  EXPECT_EQ(window->dialog_started_on(), dir / "models.txt");
  // A second cancel shows that the first one did not lose the path.
  window->choose({});
  EXPECT_EQ(window->dialog_started_on(), dir / "models.txt");
  EXPECT_EQ(window->shown_rows(), 2u);
  EXPECT_TRUE(ListFileMode);

  // Models from the dialog go beside themselves.
  window->choose({dir / "m.t3d", dir / "n.T3D"});
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(window->shown_rows(), 2u);
  // Of several files, the first becomes the chosen path.
  EXPECT_EQ(window->session().chosen_path(), dir / "m.t3d");
  window->generate();
  EXPECT_EQ(read_file(dir / "m.inc"), "x m\r\ny\r\n");
  // Just the lower-case .t3d is cut: n.T3D keeps its ending, both in the output's name and in the
  // text put for the placeholder.
  EXPECT_EQ(read_file(dir / "n.T3D.inc"), "x n.T3D\r\ny\r\n");
}

TEST_F(Window, AFailureIsReportedAndTheWindowGoesOn) {
  window->choose({dir / "a.t3d"});
  const std::string missing = dir / "missing.txt";
  // A single .txt is taken as a list and read at once, so this fails on choosing, before anything
  // is generated.
  Report report = window->report_of([&] { window->choose({missing}); });
  ASSERT_TRUE(report.shown);
  EXPECT_EQ(report.title, "Kolvex");
  EXPECT_EQ(report.text, "Cannot open file \"" + missing + "\". " + no_such_file + ".");
  EXPECT_EQ(report.buttons, 1);
  EXPECT_TRUE(report.error_icon);
  // The failed choice still replaced the earlier one.
  EXPECT_EQ(window->shown_rows(), 0u);
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(window->session().chosen_path(), missing);

  // A failure at the second model keeps the first file and skips the rest.
  window->choose({dir / "a.t3d", dir / "missing/b.t3d", dir / "c.t3d"});
  // Choosing models does not open them: all three are listed although none of the files exists.
  // The missing folder matters only when an output file has to be created in it.
  EXPECT_EQ(window->shown_rows(), 3u);
  report = window->report_of([&] { window->generate(); });
  EXPECT_EQ(report.text,
            "Cannot create file \"" + dir / "missing/b.inc" + "\". " + no_such_folder + ".");
  EXPECT_TRUE(exists(dir / "a.inc"));
  // c.inc could have been created, so its absence shows that the run stopped at the failure
  // instead of passing over it.
  EXPECT_FALSE(exists(dir / "c.inc"));
  EXPECT_TRUE(window->buttons_enabled());
}

// A name far longer than a screen can show is shortened in its middle, in a
// box that fits the screen; the whole text is copied with Ctrl+C.
TEST_F(Window, ABoxShortensAVeryLongNameInItsMiddle) {
  // A list line of 64 KiB shows in the list, and names no file.
  const std::string line = "start" + std::string(1 << 16, 'a') + "end";
  write_file(dir / "models.txt", line + "\n");
  window->choose({dir / "models.txt"});
  EXPECT_EQ(window->shown_rows(), 1u);
  Report report = window->report_of([&] { window->start({line}); });
  ASSERT_TRUE(report.shown);
  const std::string whole = names_no_file_text(line, host_language()) + ".";
  const std::string shown =
      names_no_file_text(line.substr(0, 500) + "…" + line.substr(line.size() - 500),
                         host_language()) +
      ".";
  EXPECT_EQ(report.text, shown);
  EXPECT_TRUE(report.fits_screen);
  // The whole text, as the clipboard has it: in the frame of a message box's
  // own copy on Windows, alone on Linux.
  EXPECT_NE(report.copied.find(whole), std::string::npos) << report.copied.substr(0, 200);
#ifdef _WIN32
  EXPECT_EQ(report.copied,
            "---------------------------\r\nKolvex\r\n---------------------------\r\n" + whole +
                "\r\n---------------------------\r\nOK\r\n"
                "---------------------------\r\n");
#else
  EXPECT_EQ(report.copied, whole);
#endif

  // Shorter names wrap whole, as ever.
  const std::string shorter = dir / (std::string(200, 'b') + ".txt");
  report = window->report_of([&] { window->choose({shorter}); });
  EXPECT_EQ(report.text, "Cannot open file \"" + shorter + "\". " + no_such_file + ".");
  EXPECT_TRUE(report.fits_screen);
}

// A name of many short lines, far shorter than 1000 characters, that would
// make the box taller than the screen: shortened in its middle too, until
// the box and its OK button are on the screen.
TEST_F(Window, ABoxOfANameOfManyLinesFitsTheScreen) {
  std::string name = "first\n";
  for (int i = 0; i < 240; ++i)
    name += "ab\n";
  name += "last";
  Report report = window->report_of([&] { window->start({name}); });
  ASSERT_TRUE(report.shown);
  EXPECT_TRUE(report.fits_screen);
  EXPECT_TRUE(report.ok_on_screen);
  // The Win32 driver reads the text without its line breaks.
  auto flat = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
  };
  bool cut = false;
  for (size_t kept = 250; kept >= 8 && !cut; kept /= 2)
    cut = flat(report.text) ==
          flat(names_no_file_text(name.substr(0, kept) + "…" + name.substr(name.size() - kept),
                                  host_language()) +
               ".");
  EXPECT_TRUE(cut) << report.text.substr(0, 100);
  EXPECT_NE(report.copied.find(names_no_file_text(name, host_language()) + "."), std::string::npos);
}

TEST_F(Window, AListLineNamesItsFileByteForByte) {
  // \xE9 is a single byte: é in code pages 1250 and 1252, but not valid UTF-8 by itself.
  write_file(dir / "models.txt", "caf\xE9.t3d\nx\n");
  window->choose({dir / "models.txt"});
#ifdef _WIN32
  // Names are UTF-8 inside; the file's bytes are the code page's (1250 or 1252).
  const std::string cafe = "caf\xC3\xA9";
#else
  // A POSIX file name is plain bytes, so the byte from the list stays as it is.
  const std::string cafe = "caf\xE9";
#endif
  EXPECT_EQ(window->session().models(), (ModelList{cafe, "x"}));
  EXPECT_EQ(window->shown_rows(), 2u);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->generate();
  // The generated text holds the single byte of the list file on both platforms, although on
  // Windows the model's name inside has two bytes for it.
  EXPECT_EQ(read_file(dir / (cafe + ".inc")), "caf\xE9\r\n");
}

TEST_F(Window, DroppedFilesAreAChoiceOfThem) {
  // x.txt is one of several files here, so it counts as an entry like the others and is not read
  // as a list.
  window->drop({dir / "m.t3d", dir / "n.T3D", dir / "x.txt"});
  // Dropped files keep their full path and their ending as models, unlike the lines of a list.
  EXPECT_EQ(window->session().models(), (ModelList{dir / "m.t3d", dir / "n.T3D", dir / "x.txt"}));
  EXPECT_EQ(window->shown_rows(), 3u);
  EXPECT_FALSE(ListFileMode);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->generate();
  EXPECT_EQ(read_file(dir / "n.T3D.inc"), "n.T3D\r\n");

  // One list file gives its lines, and the next dialog starts on it.
  write_file(dir / "models.txt", "a.t3d\r\nsub\\b\r\n");
  window->drop({dir / "models.txt"});
  EXPECT_EQ(window->session().models(), (ModelList{"a", "sub\\b"}));
  EXPECT_EQ(window->shown_rows(), 2u);
  EXPECT_TRUE(ListFileMode);
  window->choose({});
  EXPECT_EQ(window->dialog_started_on(), dir / "models.txt");
  window->generate();
  // The line "sub\b" has no .t3d to cut. It still gives the bare name b, and its file lands beside
  // the list.
  EXPECT_EQ(read_file(dir / "b.inc"), "b\r\n");
}

TEST_F(Window, ADroppedListFileThatCannotBeReadIsReportedLikeAFailedChoice) {
  // Puts a row in the list first, so that the zero rows below prove that the failed drop emptied
  // it.
  window->choose({dir / "a.t3d"});
  const std::string missing = dir / "missing.txt";
  Report report = window->report_of([&] { window->drop({missing}); });
  ASSERT_TRUE(report.shown);
  EXPECT_EQ(report.title, "Kolvex");
  EXPECT_EQ(report.text, "Cannot open file \"" + missing + "\". " + no_such_file + ".");
  EXPECT_EQ(window->shown_rows(), 0u);
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(window->session().chosen_path(), missing);
}

// The files of the program's command line each name a file or a folder, or
// the window starts with none and says which does not; a drop works on as
// ever.
TEST_F(Window, StartsOnlyWithArgumentsThatNameFiles) {
  std::filesystem::create_directory(dir / "d");
  write_file(dir / "a.t3d", "");
  const struct {
    const char *what;
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {
      {"a missing file", {dir / "a.t3d", dir / "none.t3d"}, dir / "none.t3d"},
      {"a missing folder", {dir / "d", dir / "none"}, dir / "none"},
      {"empty", {dir / "a.t3d", ""}, ""},
      {"a pattern that matched nothing", {dir / "*.t3d"}, dir / "*.t3d"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Report report = window->report_of([&] { window->start(c.arguments); });
    ASSERT_TRUE(report.shown);
    EXPECT_EQ(report.title, "Kolvex");
    EXPECT_EQ(report.text, names_no_file_text(c.named, host_language()) + ".");
    EXPECT_EQ(report.buttons, 1);
    EXPECT_TRUE(report.error_icon);
    EXPECT_EQ(window->shown_rows(), 0u);
    EXPECT_EQ(window->session().chosen_path(), "");
    EXPECT_FALSE(ListFileMode);
  }
  EXPECT_FALSE(window->report_of([&] { window->generate(); }).shown);
  EXPECT_FALSE(exists(dir / "a.inc"));
  EXPECT_FALSE(exists(dir / "d.inc"));

  window->drop({dir / "a.t3d"});
  EXPECT_EQ(window->session().models(), ModelList{dir / "a.t3d"});
}

#ifdef _WIN32
// A short (8.3) name, of the file and of its folder, is chosen as its long
// name, from the command line, a drop and the dialog alike; a list's lines
// stay names only.
TEST_F(Window, AShortNameIsChosenAsItsLongName) {
  std::filesystem::create_directory(dir / "long folder name");
  const std::string model = dir / "long folder name\\longmodelname.t3d";
  write_file(model, "");
  wchar_t found[MAX_PATH];
  const DWORD size = GetShortPathNameW(to_wide(model).c_str(), found, MAX_PATH);
  const std::string short_model = size > 0 && size < MAX_PATH ? from_wide(found) : model;
  if (short_model == model)
    GTEST_SKIP() << "the system makes no short names here";
  window->start({short_model});
  EXPECT_EQ(window->session().models(), ModelList{model});
  window->drop({short_model});
  EXPECT_EQ(window->session().models(), ModelList{model});
  window->choose({short_model});
  EXPECT_EQ(window->session().models(), ModelList{model});
  EXPECT_EQ(window->session().chosen_path(), model);
  const std::string short_name = short_model.substr(short_model.find_last_of('\\') + 1);
  write_file(dir / "long folder name/models.txt", short_name + "\r\n");
  window->start({dir / "long folder name\\models.txt"});
  // Its ".T3D" is no ".t3d": the line stays whole.
  EXPECT_EQ(window->session().models(), ModelList{short_name});
}

// A device, whatever its folder or extension, names no file.
TEST_F(Window, ADeviceNamesNoFile) {
  for (const std::string &device :
       {std::string("con"), dir / "nul.t3d", std::string("X:\\h\\aux.t3d")}) {
    SCOPED_TRACE(device);
    Report report = window->report_of([&] { window->start({device}); });
    EXPECT_EQ(report.text, names_no_file_text(device, host_language()) + ".");
    EXPECT_EQ(window->shown_rows(), 0u);
  }
}
#endif

// The models of a pack, as the list holds them: full paths, in the walk's order.
ModelList pack_models(const TempDir &dir, const std::string &pack,
                      const std::vector<std::string> &models) {
  ModelList list;
  for (const std::string &model : models)
    list.push_back(dir / (pack + "/" + model));
  return list;
}

std::string include_of(const std::string &model) {
  const size_t dot = model.rfind(".t3d");
  return (dot != std::string::npos && dot + 4 == model.size() ? model.substr(0, dot) : model) +
         ".inc";
}

// A folder dropped on the window, or named on its command line, chooses the
// models beneath it; each gets its include beside it, and the folder none.
TEST_F(Window, AFolderOfAPackDroppedOrGivenChoosesItsModels) {
  // Played where the code page holds Polish names (kolvex_win32_test_polish_pack);
  // not skipped elsewhere, as a new machine's run fails on any skipped test.
  if (!kolvex::testing::pack_names_held()) {
    std::cout << "not played: the code page holds no Polish names\n";
    return;
  }
  std::filesystem::create_directory(dir / "pack");
  const std::vector<std::string> models = kolvex::testing::write_pack(dir / "pack");
  const ModelList chosen = pack_models(dir, "pack", models);
  for (bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "started");
    window->choose({dir / "a.t3d"});
    if (dropped)
      window->drop({dir / "pack"});
    else
      window->start({dir / "pack"});
    EXPECT_EQ(window->session().models(), chosen);
    EXPECT_EQ(window->session().chosen_path(), dir / "pack");
    EXPECT_FALSE(ListFileMode);
    EXPECT_EQ(window->shown_rows(), models.size());
    const std::vector<std::string> drawn = window->rows_drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), chosen.front());
  }
  window->set_memo_text("[NAZWA_PLIKU]");
  window->generate();
  for (const std::string &model : models)
    EXPECT_TRUE(exists(dir / ("pack/" + include_of(model)))) << model;
  EXPECT_EQ(read_file(dir / "pack/Stacja Łódź/ŻÓŁW.T3D.inc"),
            kolvex::testing::in_code_page("ŻÓŁW.T3D\r\n"));
  EXPECT_FALSE(exists(dir / "pack.inc"));
  EXPECT_FALSE(exists(dir / "a.inc"));

  // Files and folders in one drop, in the order given; a list file among
  // them is a model.
  window->drop({dir / "pack/drzewa", dir / "x.txt", dir / "pack/most.t3d"});
  EXPECT_EQ(window->session().models(),
            (ModelList{dir / "pack/drzewa/sosna.t3d", dir / "pack/drzewa/świerk.t3d", dir / "x.txt",
                       dir / "pack/most.t3d"}));
  EXPECT_FALSE(ListFileMode);
}

// A folder without models, or one that cannot be read, is reported and
// chooses nothing.
TEST_F(Window, AFolderWithoutModelsIsReported) {
  std::filesystem::create_directories(dir / "empty/below");
  write_file(dir / "empty/below/texture.bmp", "");
  for (bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "started");
    Report report = window->report_of([&] {
      if (dropped)
        window->drop({dir / "empty"});
      else
        window->start({dir / "empty"});
    });
    ASSERT_TRUE(report.shown);
    EXPECT_EQ(report.text, no_models_text(dir / "empty", host_language()) + ".");
    EXPECT_TRUE(report.error_icon);
    EXPECT_EQ(window->shown_rows(), 0u);
  }
  EXPECT_FALSE(exists(dir / "empty.inc"));
}

// A search long enough to show shows the models found, and can be
// cancelled: the last choice stays.
TEST_F(Window, ASearchShowsItsCountAndCanBeCancelled) {
  for (int folder = 0; folder < 4; ++folder) {
    std::filesystem::create_directories(dir / ("big/" + std::to_string(folder)));
    for (int i = 0; i < 50; ++i)
      write_file(dir / ("big/" + std::to_string(folder) + "/" + std::to_string(i) + ".t3d"), "");
  }
  window->choose({dir / "a.t3d"});
  window->set_progress_pacing({0, 0});
  RunSeen run =
      window->search_watched([&] { window->drop({dir / "big"}); }, 20, During::click_cancel);
  ASSERT_TRUE(run.progress.shown);
  EXPECT_EQ(run.progress.label, "Wyszukiwanie modeli…");
  EXPECT_EQ(run.progress.count, "20");
  EXPECT_TRUE(run.progress.modal);
  EXPECT_FALSE(run.report.shown);
  EXPECT_FALSE(window->progress_open());
  EXPECT_EQ(window->session().models(), ModelList{dir / "a.t3d"});
  EXPECT_EQ(window->shown_rows(), 1u);

  // Not cancelled, it chooses them all, and the window goes on.
  run = window->search_watched([&] { window->start({dir / "big"}); }, 150, During::nothing);
  ASSERT_TRUE(run.progress.shown);
  EXPECT_EQ(run.progress.count, "150");
  EXPECT_FALSE(window->progress_open());
  EXPECT_EQ(window->shown_rows(), 200u);
  EXPECT_TRUE(window->buttons_enabled());
}

TEST_F(Window, StartsWithArgumentsAsADropOfThem) {
  write_file(dir / "a.t3d", "");
  // The same file given twice stays two entries; duplicates are not merged.
  window->start({dir / "a.t3d", dir / "a.t3d"});
  EXPECT_EQ(window->session().models(), (ModelList{dir / "a.t3d", dir / "a.t3d"}));
  EXPECT_FALSE(ListFileMode);
  // One list file takes the list road, and a missing one fails as it does there.
  Report report = window->report_of([&] { window->start({dir / "x.txt"}); });
  // x.txt does not exist, yet the text is that of a list that cannot be opened, not the one for an
  // argument that names no file: a lone .txt goes to the list reader first.
  EXPECT_EQ(report.text, "Cannot open file \"" + dir / "x.txt" + "\". " + no_such_file + ".");
  EXPECT_EQ(window->shown_rows(), 0u);
  EXPECT_TRUE(ListFileMode);
}

TEST_F(Window, AShortRunShowsNoProgressAndNoSummary) {
  window->choose({dir / "a.t3d", dir / "b.t3d", dir / "c.t3d"});
  RunSeen run = window->generate_watched(1, During::nothing, Close::button);
  EXPECT_FALSE(run.progress.shown);
  EXPECT_FALSE(run.summary.shown);
  EXPECT_FALSE(run.report.shown);
  EXPECT_TRUE(exists(dir / "c.inc"));

  // Without a delay it shows from the first file, and says how the run ended.
  window->set_progress_pacing({0, 60 * 60 * 1000});
  run = window->generate_watched(1, During::nothing, Close::button);
  EXPECT_TRUE(run.summary.shown);
  EXPECT_EQ(run.summary.text, "Gotowe. Zapisano plików .inc: 0, bez zmian: 3.");
}

// A list whose lines share an include file's name writes it once, and says
// how many were repeated.
TEST_F(Window, ModelsThatShareAnIncludeFileAreCountedAsRepeated) {
  write_file(dir / "models.txt", "a/x.t3d\r\nb/x.t3d\r\nc/y.t3d\r\n");
  window->choose({dir / "models.txt"});
  window->set_progress_pacing({0, 60 * 60 * 1000});
  RunSeen run = window->generate_watched(1, During::nothing, Close::button);
  ASSERT_TRUE(run.summary.shown);
  EXPECT_EQ(run.summary.text, "Gotowe. Zapisano plików .inc: 2, bez zmian: 0, powtórzone: 1.");
  EXPECT_NE(read_file(dir / "x.inc").find("posers/x.inc"), std::string::npos);
}

// The bar as the run left it: `value` of `maximum` files done, and their count.
void expect_bar(const Progress &progress, int value, int maximum, const std::string &count) {
  EXPECT_TRUE(progress.shown);
  EXPECT_EQ(progress.label, "Generowanie plików .inc…");
  EXPECT_EQ(progress.value, value);
  EXPECT_EQ(progress.maximum, maximum);
  // The count is compared as text of its own, since it is grouped where the bar's numbers are not:
  // 3 of 12345 reads "3 / 12 345", with a no-break space.
  EXPECT_EQ(progress.count, count);
}

// 250 models: more than the 100 steps that a bar has unless told otherwise.
TEST_F(Window, TheBarCountsTheFilesAndTheRunEndsWithASummary) {
  std::vector<std::string> models;
  for (int i = 0; i < 250; ++i) {
    models.push_back(dir / (std::to_string(i) + ".t3d"));
    // Fifty hold their bytes already; ten hold others.
    if (i < 60)
      write_file(dir / (std::to_string(i) + ".inc"), i < 50 ? std::to_string(i) + "\r\n" : "old");
  }
  window->choose(models);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->set_progress_pacing({0, 0});
  for (Close close : {Close::enter, Close::button, Close::escape}) {
    SCOPED_TRACE(static_cast<int>(close));
    RunSeen run = window->generate_watched(200, During::nothing, close);
    expect_bar(run.progress, 200, 250, "200 / 250");
    EXPECT_TRUE(run.progress.modal);
    EXPECT_FALSE(run.report.shown);
    ASSERT_TRUE(run.summary.shown);
    EXPECT_EQ(run.summary.text, close == Close::enter
                                    ? "Gotowe. Zapisano plików .inc: 200, bez zmian: 50."
                                    : "Gotowe. Zapisano plików .inc: 0, bez zmian: 250.");
    EXPECT_EQ(run.summary.button, "Zamknij");
    EXPECT_TRUE(run.summary.modal);
    EXPECT_FALSE(window->progress_open());
    EXPECT_TRUE(window->buttons_enabled());
  }
  EXPECT_EQ(read_file(dir / "55.inc"), "55\r\n");
  EXPECT_EQ(read_file(dir / "249.inc"), "249\r\n");
}

TEST_F(Window, CancellingKeepsWhatWasWrittenAndSaysWhatWasLeft) {
  // Counts from 10 000 up are grouped, on the bar as in the summary.
  std::string lines;
  for (int i = 0; i < 12345; ++i)
    lines += std::to_string(i) + ".t3d\n";
  write_file(dir / "models.txt", lines);
  window->choose({dir / "models.txt"});
  window->set_progress_pacing({0, 0});
  RunSeen run = window->generate_watched(3, During::click_cancel, Close::escape);
  expect_bar(run.progress, 3, 12345, "3 / 12\u00A0345");
  EXPECT_FALSE(run.report.shown);
  EXPECT_TRUE(run.summary.shown);
  EXPECT_EQ(run.summary.text,
            "Anulowano. Zapisano plików .inc: 3, bez zmian: 0, pominięto: 12\u00A0342.");
  EXPECT_EQ(run.summary.button, "Zamknij");
  EXPECT_TRUE(run.summary.modal);
  EXPECT_TRUE(exists(dir / "0.inc"));
  EXPECT_TRUE(exists(dir / "2.inc"));
  EXPECT_FALSE(exists(dir / "3.inc"));
  EXPECT_FALSE(window->progress_open());
  EXPECT_TRUE(window->buttons_enabled());
  EXPECT_EQ(window->shown_rows(), 12345u);
}

// Enter, pressed again or held after "Generuj pliki .inc", never ends a run.
TEST_F(Window, DuringARunEnterPressesNothingAndAClickSpaceOrEscCancel) {
  std::vector<std::string> models;
  for (int i = 0; i < 20; ++i)
    models.push_back(dir / (std::to_string(i) + ".t3d"));
  window->choose(models);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->set_progress_pacing({0, 0});
  const struct {
    const char *what;
    During during;
    std::string summary;
  } cases[] = {
      {"Enter", During::enter, "Gotowe. Zapisano plików .inc: 20, bez zmian: 0."},
      {"a click", During::click_cancel,
       "Anulowano. Zapisano plików .inc: 3, bez zmian: 0, pominięto: 17."},
      {"Space", During::space, "Anulowano. Zapisano plików .inc: 3, bez zmian: 0, pominięto: 17."},
      {"Esc", During::escape, "Anulowano. Zapisano plików .inc: 3, bez zmian: 0, pominięto: 17."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 20; ++i)
      std::filesystem::remove(dir / (std::to_string(i) + ".inc"));
    RunSeen run = window->generate_watched(3, c.during, Close::button);
    EXPECT_TRUE(run.progress.shown);
    EXPECT_EQ(run.summary.text, c.summary);
    EXPECT_FALSE(window->progress_open());
  }
}

// The buttons are off while a run holds the window; a click or a drop that
// comes all the same starts nothing and chooses nothing.
TEST_F(Window, DuringARunTheButtonsAreOffAndAClickOrADropDoesNothing) {
  std::vector<std::string> models;
  for (int i = 0; i < 20; ++i)
    models.push_back(dir / (std::to_string(i) + ".t3d"));
  window->choose(models);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->set_progress_pacing({0, 0});
  RunSeen run = window->generate_watched(3, During::click_and_drop, Close::button, {dir / "x.t3d"});
  EXPECT_TRUE(run.progress.shown);
  EXPECT_FALSE(run.progress.buttons_enabled);
  EXPECT_FALSE(run.report.shown);
  EXPECT_EQ(run.summary.text, "Gotowe. Zapisano plików .inc: 20, bez zmian: 0.");
  const ModelList &kept = window->session().models();
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end()), models);
  EXPECT_EQ(window->shown_rows(), 20u);
  EXPECT_EQ(window->dialogs_shown(), 1);
  EXPECT_FALSE(exists(dir / "x.inc"));
  EXPECT_TRUE(window->buttons_enabled());
  // Once it is over they work again.
  window->drop({dir / "x.t3d"});
  EXPECT_EQ(window->session().models(), ModelList{dir / "x.t3d"});
}

TEST_F(Window, AFailureShowsItsBoxThenTheSummary) {
  std::vector<std::string> models;
  for (int i = 0; i < 20; ++i)
    models.push_back(i == 10 ? dir / "missing/10.t3d" : dir / (std::to_string(i) + ".t3d"));
  write_file(dir / "0.inc", "0\r\n");
  window->choose(models);
  window->set_memo_text("[NAZWA_PLIKU]");
  window->set_progress_pacing({0, 0});
  RunSeen run = window->generate_watched(5, During::nothing, Close::button);
  EXPECT_TRUE(run.progress.shown);
  ASSERT_TRUE(run.report.shown);
  EXPECT_EQ(run.report.title, "Kolvex");
  EXPECT_EQ(run.report.text,
            "Cannot create file \"" + dir / "missing/10.inc" + "\". " + no_such_folder + ".");
  EXPECT_EQ(run.report.buttons, 1);
  EXPECT_TRUE(run.report.error_icon);
  EXPECT_TRUE(run.report.over_progress);
  ASSERT_TRUE(run.summary.shown);
  EXPECT_TRUE(run.summary.after_report);
  EXPECT_EQ(run.summary.text, "Błąd. Zapisano plików .inc: 9, bez zmian: 1, pominięto: 10.");
  EXPECT_EQ(run.summary.button, "Zamknij");
  EXPECT_TRUE(exists(dir / "9.inc"));
  EXPECT_FALSE(exists(dir / "11.inc"));
  EXPECT_FALSE(window->progress_open());
  EXPECT_TRUE(window->buttons_enabled());
}

TEST_F(Window, EnterPressesTheFocusedButtonAndNoButtonIsTheDefault) {
  window->choose({dir / "a.t3d"});
  window->set_memo_text("[NAZWA_PLIKU]");
  window->press_enter("Button1");
  EXPECT_TRUE(exists(dir / "a.inc"));
  // Removed so that its absence further down proves that no later Enter generated again.
  std::filesystem::remove(dir / "a.inc");
  window->press_enter("Button2");
  // One dialog came from choose() and one from Enter on Button2; Enter on Button1 opened none.
  EXPECT_EQ(window->dialogs_shown(), 2);

  // In the field and the memo, Enter presses no button: the memo takes a line break.
  window->press_enter("Edit1");
  window->press_enter("Zawartosc");
  EXPECT_FALSE(exists(dir / "a.inc"));
  EXPECT_EQ(window->dialogs_shown(), 2);
  const std::string memo = window->memo_text();
  // The memo was set to a single line without a line break, so the one found here is the one that
  // Enter put in.
  EXPECT_EQ(std::count(memo.begin(), memo.end(), '\n'), 1);
}

} // namespace
} // namespace kolvex::ui::testing
