// Runs the window's tests inside a QApplication titled like the program.
#include "ui/form.h"
#include "ui/qt/tform1.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  // Listing the tests needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kolvex::ui::application_title));
  load_qt_translations();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
