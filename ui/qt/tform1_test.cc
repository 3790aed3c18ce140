// What only the Qt window has, with real widgets on the offscreen platform;
// what both windows do is in ui/testing/window_scenarios.cc.
#include "ui/qt/tform1.h"

#include "core/test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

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

// Run by the test WindowInPolish, under pl_PL.UTF-8 from the locales that the build makes.
TEST(Polish, QtsOwnDialogSpeaksTheLocalesLanguage) {
  ASSERT_EQ(QLocale::system().name(), "pl_PL") << "run under LC_ALL=pl_PL.UTF-8, as ctest does";
  TForm1 window;
  QString cancel, look_in;
  window.OpenDialog->set_runner([&](QFileDialog &dialog) -> std::optional<QStringList> {
    if (auto *buttons = dialog.findChild<QDialogButtonBox *>())
      cancel = buttons->button(QDialogButtonBox::Cancel)->text();
    look_in = dialog.labelText(QFileDialog::LookIn);
    return std::nullopt;
  });
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  EXPECT_EQ(cancel, "Anuluj");
  EXPECT_EQ(look_in, "Szukaj w:");
}

} // namespace
