// Kolvex: writes one include file per 3D model from a text template.
#include "ui/form.h"
#include "ui/qt/tform1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts when it finds no display; say plainly what to do instead.
bool has_display() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char *value = std::getenv(name); value && *value)
      return true;
  return false;
}

} // namespace

int main(int argc, char *argv[]) {
  if (!has_display()) {
    std::fputs("kolvex: no display to open the window on (DISPLAY is not set).\n"
               "For scripted use without a window, run kolvex-cli; see kolvex-cli --help.\n",
               stderr);
    return 1;
  }
  QApplication Application(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kolvex::ui::application_title));
  QApplication::setWindowIcon(QIcon(":/kolvex.png"));
  TForm1 Form1;
  Form1.setWindowIcon(QApplication::windowIcon());
  Form1.show();
  return Application.exec();
}
