// The real open-file dialog, opened by the window's button on a real X
// server and driven like a user would.
#include "ui/qt/tform1.h"

#include "host/linux/folders.h"
#include "host/testing/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The title that the X server holds for a window, as window managers show it.
std::string title_on_the_server(const QWidget &window) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t *connection = x11->connection();
  auto atom = [connection](const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
  };
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()),
                       atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
      nullptr);
  std::string title;
  if (reply)
    title.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                 static_cast<size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return title;
}

TEST(RealWindow, TheServerShowsTheTitleAlone) {
  TForm1 window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(title_on_the_server(window), "Kolvex");
}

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
  ASSERT_EQ(window.models(), (kolvex::ModelList{dir / "a.t3d", dir / "b.t3d"}));
  EXPECT_EQ(window.session().chosen_path(), dir / "a.t3d");
  EXPECT_FALSE(ListFileMode);

  // Opened again, the dialog starts on the chosen path; Escape cancels.
  QStringList preselected;
  with_dialog([&](QFileDialog &dialog) {
    preselected = dialog.selectedFiles();
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  EXPECT_EQ(preselected, QStringList({QString::fromStdString(dir / "a.t3d")}));
  EXPECT_EQ(window.models().size(), 2u);
}

// What a folder chooses is what the dialog's "T3D" filter shows there: its
// names in any case of letters, without hidden ones.
TEST(RealOpenDialog, TheFilterShowsWhatAFolderChooses) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TempDir dir;
  for (const char *name : {"a.t3d", "B.T3D", "c.T3d", "d.t3d.bak", "e.txt", ".f.t3d", "g t3d"})
    write_file(dir / name, "");
  TForm1 window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QStringList shown;
  with_dialog([&](QFileDialog &dialog) {
    dialog.setDirectory(QString::fromStdString(dir.path()));
    auto *files = dialog.findChild<QListView *>("listView");
    ASSERT_NE(files, nullptr);
    // The folder is read in the background: until its files stop coming.
    EXPECT_TRUE(QTest::qWaitFor(
        [files] { return files->model()->rowCount(files->rootIndex()) >= 3; }, 5000));
    QTest::qWait(200);
    for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row)
      shown << files->model()->index(row, 0, files->rootIndex()).data().toString();
    dialog.reject();
  });
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  shown.sort();

  kolvex::PosixFolderReader reader;
  QStringList chosen;
  kolvex::walk_models(reader, dir.path(), dir.path(), kolvex::Style::posix, kolvex::Cancel(),
                      [&](std::string_view model) {
                        chosen << QString::fromStdString(
                            std::string(model.substr(dir.path().size() + 1)));
                      });
  chosen.sort();
  EXPECT_EQ(shown, QStringList({"B.T3D", "a.t3d", "c.T3d"}));
  EXPECT_EQ(chosen, shown);
}

TEST(RealDrop, FilesDraggedFromAnotherProgramAreChosen) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TempDir dir;
  write_file(dir / "models.txt", "a.t3d\nsub\\b.t3d\n");
  TForm1 window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Another program drags the list file over the window and drops it.
  QProcess source;
  source.start(KOLVEX_XDND_DROP, {"Kolvex", QString::fromStdString(dir / "models.txt")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return source.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(source.exitCode(), 0) << source.readAllStandardError().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.models().empty(); }, 5000));
  EXPECT_EQ(window.models(), (kolvex::ModelList{"a", "sub\\b"}));
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(window.session().chosen_path(), dir / "models.txt");
}

} // namespace
