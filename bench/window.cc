// Times the window on one list file: choosing it (until the list is painted)
// and generating its include files, with the real widgets offscreen.
//
//   kolvex-bench-window LIST.txt [--choose-only]
//
// Prints "choose SECONDS" and "generate SECONDS"; with --choose-only it stops
// once the list is painted, for measuring the memory that the list takes.
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <cstdio>
#include <string_view>

int main(int argc, char **argv) {
  const bool choose_only = argc == 3 && std::string_view(argv[2]) == "--choose-only";
  if (argc != 2 && !choose_only) {
    std::fputs("usage: kolvex-bench-window LIST.txt [--choose-only]\n", stderr);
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
  if (choose_only) {
    std::printf("choose %.3f\n", choose);
    return window.models().empty() ? 1 : 0;
  }

  clock.restart();
  window.Button1Click();
  double generate = clock.nsecsElapsed() / 1e9;

  std::printf("choose %.3f\ngenerate %.3f\n", choose, generate);
  return window.models().empty() ? 1 : 0;
}
