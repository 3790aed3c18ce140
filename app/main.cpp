// Kolvex: writes one include file per 3D model from a text template.
#include "host/host.h"
#include "ui/form.h"
#include "ui/program.h"
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *no_display_text() {
  return kolvex::own_text("kolvex: no display to open the window on (DISPLAY is not set).\n"
                          "For scripted use without a window, run kolvex-cli; see kolvex-cli "
                          "--help.\n");
}
// Made before Qt starts, as its message handler must not ask for it.
const char *unreachable_display_text = "";

// Qt aborts when it finds no display; say plainly what to do instead.
bool has_display() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char *value = std::getenv(name); value && *value)
      return true;
  return false;
}

// While the application starts, Qt's complaints about a display it cannot
// reach end in an abort; this says what happened instead, and exits.
void on_start_up_message(QtMsgType type, const QMessageLogContext &, const QString &) {
  if (type != QtFatalMsg)
    return;
  const char *display = std::getenv("DISPLAY");
  std::fprintf(stderr, unreachable_display_text, display ? display : "");
  std::_Exit(1);
}

// Prints the text that --help or --version asked for: 0, or 1 when standard
// output could not take it.
int print(const std::string &text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return 0;
  std::fprintf(stderr, "kolvex: Stream write error on \"standard output\". %s.\n",
               kolvex::system_error_text(errno == 0 ? EIO : errno).c_str());
  return 1;
}

// SIGTERM and SIGHUP, as a logout sends them. A run that goes on finishes
// the include file being written and stops before the next; then, as at
// once when no run goes on, the program ends with 128 + the signal. The
// handler only sets the run's cancel and writes a byte to a pipe that the
// application watches; the byte stays there, so that a write waiting on a
// full pipe gives way too, as in kolvex-cli.
kolvex::Cancel *cancel_at_signal = nullptr;
std::atomic<int> ending_signal{0};
int signal_pipe[2] = {-1, -1};

void on_signal(int signal) {
  ending_signal = signal;
  cancel_at_signal->set();
  char byte = 0;
  ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
  (void)ignored;
}

// Ends `application` at the first of those signals, stopping `window`'s run.
void end_at_signals(QApplication &application, TForm1 &window) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  cancel_at_signal = &window.cancel();
  window.watch_interrupts(signal_pipe[0]);
  auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
    notifier->setEnabled(false);
    // Every event loop ends, a dialog's too: what the run had left to show
    // is not waited for.
    QCoreApplication::exit(128 + ending_signal);
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[]) {
  std::setlocale(LC_ALL, "");
  kolvex::use_own_texts();
  unreachable_display_text =
      kolvex::own_text("kolvex: cannot open the window on the display \"%s\".\n"
                       "For scripted use without a window, run kolvex-cli; see kolvex-cli "
                       "--help.\n");
  // Answered before anything needs a display.
  if (kolvex::ui::Asked asked = kolvex::ui::asked_by({argv + 1, argv + argc});
      asked != kolvex::ui::Asked::window)
    return print(kolvex::ui::asked_text(asked));
  if (!has_display()) {
    std::fputs(no_display_text(), stderr);
    return 1;
  }
  // A full disk, a file-size limit or an include file that is a pipe whose
  // reader left then fails a write, which is reported and rolled back,
  // instead of ending the program in the middle of a file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // Qt takes its own options from those before a "--" alone; what comes
  // after is files, whatever they look like.
  const std::vector<std::string> given(argv + 1, argv + argc);
  const size_t options = kolvex::ui::options_end(given);
  int qt_argc = static_cast<int>(options) + 1;
  QtMessageHandler previous = qInstallMessageHandler(on_start_up_message);
  QApplication Application(qt_argc, argv);
  qInstallMessageHandler(previous);
  // The files to start with, what Qt left of the arguments, as typed: taken
  // once the window shows, before any dialog moves the current folder.
  std::vector<std::string> arguments(argv + 1, argv + qt_argc);
  if (options < given.size())
    arguments.insert(arguments.end(), given.begin() + static_cast<std::ptrdiff_t>(options) + 1,
                     given.end());
  QApplication::setApplicationDisplayName(QString::fromUtf8(kolvex::ui::application_title));
  QApplication::setWindowIcon(QIcon(":/kolvex.png"));
  load_qt_translations();
  TForm1 Form1;
  end_at_signals(Application, Form1);
  Form1.setWindowIcon(QApplication::windowIcon());
  Form1.show();
  if (!arguments.empty())
    QMetaObject::invokeMethod(
        &Form1, [&Form1, &arguments] { Form1.start(arguments); }, Qt::QueuedConnection);
  const int status = Application.exec();
  return ending_signal != 0 ? 128 + ending_signal : status;
}
