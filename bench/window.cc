// Times the window on one list file: choosing it (until the list is painted)
// and generating its include files, with the real widgets offscreen.
//
//   kolvex-bench-window LIST.txt [--choose-only]
//
// Prints "choose SECONDS" and "generate SECONDS"; with --choose-only it stops
// once the list is painted, for measuring the memory that the list takes. A
// run long enough to show its progress ends with its summary shown, which is
// closed as a user closes it; it fails after 10 minutes rather than wait.
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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
  double generate = -1;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (clock.elapsed() > 600'000) {
      std::fputs("kolvex-bench-window: the window did not finish within 10 minutes\n", stderr);
      std::_Exit(1);
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
      return;
    for (QPushButton *button : modal->findChildren<QPushButton *>()) {
      if (button->text() == "Zamknij") {
        if (generate < 0)
          generate = clock.nsecsElapsed() / 1e9; // the summary is shown
        button->click();
      }
    }
  });
  watcher.start(0);
  window.Button1Click();
  if (generate < 0)
    generate = clock.nsecsElapsed() / 1e9; // too short to show its progress

  std::printf("choose %.3f\ngenerate %.3f\n", choose, generate);
  return window.models().empty() ? 1 : 0;
}
