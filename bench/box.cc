// Times the error box of a run whose list names a model of a megabyte: from
// "Generuj pliki .inc" until the box is painted, over the window whose list
// shows that line, with the real widgets offscreen.
//
//   kolvex-bench-box LIST.txt
//
// Prints "box SECONDS"; fails when no box showed within a minute.
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: kolvex-bench-box LIST.txt\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TForm1 window;
  window.show();
  QApplication::processEvents();
  const QString list = QString::fromLocal8Bit(argv[1]);
  window.OpenDialog->set_runner([&](QFileDialog &) { return QStringList{list}; });
  window.Button2Click();
  window.Lista->grab(); // the list as the user sees it

  QElapsedTimer clock;
  clock.start();
  double shown = -1;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box) {
      box->grab(); // painted
      window.Lista->grab();
      shown = clock.nsecsElapsed() / 1e9;
      box->done(QMessageBox::Ok);
    } else if (clock.elapsed() > 60'000) {
      std::fputs("kolvex-bench-box: no box within a minute\n", stderr);
      std::_Exit(1);
    }
  });
  watcher.start(0);
  window.Button1Click();
  if (shown < 0) {
    std::fputs("kolvex-bench-box: the run showed no box\n", stderr);
    return 1;
  }
  std::printf("box %.3f\n", shown);
  return 0;
}
