// What only the Qt window has, with real widgets on the offscreen platform;
// what both windows do is in ui/testing/window_scenarios.cc.
#include "ui/qt/tform1.h"

#include "core/testing/test_support.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

class QtWindowTest : public ::testing::Test {
protected:
  QtWindowTest() {
    window.show();
    window.OpenDialog->set_runner([this](QFileDialog &dialog) -> std::optional<QStringList> {
      seen_filters = dialog.nameFilters();
      seen_filter = dialog.selectedNameFilter();
      seen_mode = dialog.fileMode();
      return std::exchange(answer, std::nullopt);
    });
  }

  TempDir dir;
  TForm1 window;
  std::optional<QStringList> answer;
  QStringList seen_filters;
  QString seen_filter;
  QFileDialog::FileMode seen_mode{};
};

// Kolvex's own reasons follow the locale of messages that the window finds
// as it starts: Polish under a Polish one.
TEST(QtWindowLanguage, ReasonsInPolishUnderAPolishLocale) {
  const char *was = std::getenv("LC_ALL");
  const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("LC_ALL", "pl_PL.UTF-8", 1);
  TForm1 window;
  if (before)
    ::setenv("LC_ALL", before->c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  window.show();
  QString text;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  watcher.start(0);
  window.start({"none.t3d"});
  EXPECT_EQ(text.toStdString(), "\"none.t3d\" nie wskazuje pliku.");
}

TEST_F(QtWindowTest, UsesTheDesignedFontSize) {
  EXPECT_EQ(window.font().pointSize(), 8);
  EXPECT_TRUE(window.grab().save(KOLVEX_SCREENSHOT));
}

TEST_F(QtWindowTest, TabInTheMemoMovesOnRatherThanTypingATab) {
  QApplication::setActiveWindow(&window);
  window.Zawartosc->setFocus();
  QTest::keyClick(window.Zawartosc, Qt::Key_Tab);
  EXPECT_EQ(window.focusWidget(), window.Edit1);
  EXPECT_FALSE(window.Zawartosc->toPlainText().contains('\t'));
}

TEST_F(QtWindowTest, TheDialogOffersModelsFirstThenAllFiles) {
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  // "*" rather than "*.*": Qt's own dialog would hide names without a dot.
  EXPECT_EQ(seen_filters, QStringList({"T3D (*.t3d)", "Wszystkie pliki (*)"}));
  EXPECT_EQ(seen_filter, "T3D"); // shown by its description alone
  EXPECT_EQ(seen_mode, QFileDialog::ExistingFiles);
}

TEST_F(QtWindowTest, TheMemoIsReadInTheSystemsEncoding) {
  answer = QStringList{QString::fromStdString(dir / "a.t3d")};
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  // A no-break space stays; a paragraph separator breaks the line.
  window.Zawartosc->setPlainText(QString("x [NAZWA_PLIKU]\u00A0y\u2029z"));
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_EQ(read_file(dir / "a.inc"), "x a\xC2\xA0y\r\nz\r\n");
}

TEST_F(QtWindowTest, FilesDroppedOnTheMemoAreChosenAndLeaveItsText) {
  const QString before = window.Zawartosc->toPlainText();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "a.t3d"))});
  QWidget *target = window.Zawartosc->viewport();
  QDragEnterEvent enter({5, 5}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop({5, 5}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QApplication::processEvents();
  EXPECT_EQ(window.models(), kolvex::ModelList{dir / "a.t3d"});
  EXPECT_EQ(window.Zawartosc->toPlainText(), before);

  // Other drags than local files are not taken.
  QMimeData web;
  web.setUrls({QUrl("https://example.com/a.t3d")});
  QDragEnterEvent other({5, 5}, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  other.ignore();
  QApplication::sendEvent(&window, &other);
  EXPECT_FALSE(other.isAccepted());
}

} // namespace
