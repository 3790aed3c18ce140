// The real open-file dialog, opened by the window's button on a real X
// server and driven like a user would.
#include "ui/qt/tform1.h"

#include "core/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using kolvex::testing::TempDir;
using kolvex::testing::write_file;

// Waits for the dialog that the button opens, then runs `drive` on it.
void with_dialog(const std::function<void(QFileDialog &)> &drive) {
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, drive] {
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      drive(*dialog);
      // A failed step must not leave the test waiting on the dialog.
      QTimer::singleShot(10000, dialog, [dialog] {
        ADD_FAILURE() << "the dialog stayed open";
        dialog->reject();
      });
    }
  });
  poll->start(20);
}

TEST(RealOpenDialog, TypedNamesAreChosenAndACancelKeepsThem) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TempDir dir;
  write_file(dir / "a.t3d", "");
  write_file(dir / "b.t3d", "");
  QDir::setCurrent(QString::fromStdString(dir.path()));

  TForm1 window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QStringList filters;
  QString selected_filter;
  QFileDialog::FileMode mode{};
  with_dialog([&](QFileDialog &dialog) {
    filters = dialog.nameFilters();
    selected_filter = dialog.selectedNameFilter();
    mode = dialog.fileMode();
    dialog.setDirectory(QString::fromStdString(dir.path()));
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The dialog accepts only names it has seen in the folder.
    auto *files = dialog.findChild<QListView *>("listView");
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(QTest::qWaitFor(
        [files] { return files->model()->rowCount(files->rootIndex()) == 2; }, 5000));
    QTest::keyClicks(name, "\"a.t3d\" \"b.t3d\"");
    QTest::keyClick(name, Qt::Key_Return);
  });
  QTest::mouseClick(window.Button2, Qt::LeftButton);

  EXPECT_EQ(filters, QStringList({"T3D (*.t3d)", "Wszystkie pliki (*)"}));
  EXPECT_EQ(selected_filter, "T3D"); // shown by its description alone
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  ASSERT_EQ(window.models().entries(), (kolvex::ModelList{dir / "a.t3d", dir / "b.t3d"}));
  EXPECT_EQ(window.OpenDialog->file_name(), dir / "a.t3d");
  EXPECT_FALSE(ListFileMode);

  // Opened again, the dialog starts on the chosen path; Escape cancels.
  QStringList preselected;
  with_dialog([&](QFileDialog &dialog) {
    preselected = dialog.selectedFiles();
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  EXPECT_EQ(preselected, QStringList({QString::fromStdString(dir / "a.t3d")}));
  EXPECT_EQ(window.models().entries().size(), 2u);
}

} // namespace
