// Times the window on one list file: choosing it (until the list is painted)
// and generating its include files, with the real widgets offscreen.
//
//   kolvex-bench-window LIST.txt
//
// Prints "choose SECONDS" and "generate SECONDS".
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: kolvex-bench-window LIST.txt\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TForm1 window;
  window.show();
  QApplication::processEvents();
  const QString list = QString::fromLocal8Bit(argv[1]);
  window.OpenDialog->set_runner([&](QFileDialog &) { return QStringList{list}; });

  QElapsedTimer clock;
  clock.start();
  window.Button2Click();
  window.Lista->grab(); // the list as the user sees it
  double choose = clock.nsecsElapsed() / 1e9;

  clock.restart();
  window.Button1Click();
  double generate = clock.nsecsElapsed() / 1e9;

  std::printf("choose %.3f\ngenerate %.3f\n", choose, generate);
  return window.models().empty() ? 1 : 0;
}
