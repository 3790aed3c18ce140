// Kolvex: writes one include file per 3D model from a text template.
#include "core/host.h"
#include "ui/form.h"
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char no_display_text[] =
    "kolvex: no display to open the window on (DISPLAY is not set).\n"
    "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n";
constexpr char unreachable_display_text[] =
    "kolvex: cannot open the window on the display \"%s\".\n"
    "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n";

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

} // namespace

int main(int argc, char *argv[]) {
  if (!has_display()) {
    std::fputs(no_display_text, stderr);
    return 1;
  }
  // A full disk, a file-size limit or an include file that is a pipe whose
  // reader left then fails a write, which is reported and rolled back,
  // instead of ending the program in the middle of a file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  QtMessageHandler previous = qInstallMessageHandler(on_start_up_message);
  QApplication Application(argc, argv);
  qInstallMessageHandler(previous);
  // The files to start with, what Qt left of the arguments: made full now,
  // before any dialog moves the current folder.
  std::vector<std::string> files;
  kolvex::RealFileSystem file_system;
  for (int i = 1; i < argc; ++i)
    if (*argv[i]) // an empty argument names no file: a drop never holds one
      files.push_back(file_system.full_path(argv[i]));
  QApplication::setApplicationDisplayName(QString::fromUtf8(kolvex::ui::application_title));
  QApplication::setWindowIcon(QIcon(":/kolvex.png"));
  load_qt_translations();
  TForm1 Form1;
  Form1.setWindowIcon(QApplication::windowIcon());
  Form1.show();
  if (!files.empty())
    QMetaObject::invokeMethod(
        &Form1, [&Form1, &files] { Form1.open(std::move(files)); }, Qt::QueuedConnection);
  return Application.exec();
}
