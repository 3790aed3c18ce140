// What only the Qt window has, with real widgets on the offscreen platform;
// what both windows do is in ui/testing/window_scenarios.cc.
#include "ui/qt/tform1.h"

#include "host/testing/test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>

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

// Built without AddressSanitizer only, which ends the process where memory
// runs out instead of throwing; the release build runs it.
#ifndef __SANITIZE_ADDRESS__
// The address space the process has mapped, in bytes, from /proc.
rlim_t mapped_bytes() {
  std::istringstream status(read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0)
      return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Memory that runs out during a run is said in the language of the user's
// locale, as kolvex-cli says it. The run needs more than the process may
// map: a template of a thousand placeholders for a base name of a megabyte.
TEST(QtWindowLanguage, OutOfMemoryIsSaidInTheLocalesLanguage) {
  const struct {
    const char *locale;
    std::string text;
  } cases[] = {{"pl_PL.UTF-8", "Brak pamięci."}, {"C", "Out of memory."}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    write_file(dir / "models.txt", std::string(1 << 20, 'm') + "\n");
    const char *was = std::getenv("LC_ALL");
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("LC_ALL", c.locale, 1);
    TForm1 window;
    if (before)
      ::setenv("LC_ALL", before->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    window.show();
    window.open({dir / "models.txt"});
    ASSERT_EQ(window.models().size(), 1u);
    window.Zawartosc->setPlainText(QString("[NAZWA_PLIKU]\n").repeated(1000));
    QString text;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        text = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    watcher.start(0);
    struct rlimit unlimited;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &unlimited), 0);
    const struct rlimit limited = {mapped_bytes() + (rlim_t{256} << 20), unlimited.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &unlimited), 0);
    EXPECT_EQ(text.toStdString(), c.text);
  }
}
#endif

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

TEST_F(QtWindowTest, ALongPathInAReportWrapsAndShowsWhole) {
  std::string missing = dir.path();
  // Folders that wrap after their slashes, and a name wider than the screen.
  for (int i = 0; i < 12; ++i)
    missing += "/AFolderWithALongerName" + std::to_string(i);
  // Where a break would fall inside a character: a surrogate pair, a combining mark.
  missing += "/" + std::string(31, 'y') + "\U0001F600" + std::string(31, 'z') + "a\u0301" +
             std::string(150, 'x') + ".txt";
  answer = QStringList{QString::fromStdString(missing)};
  QString shown;
  bool whole = false, on_screen = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
      return;
    auto *label = box->findChild<QLabel *>("qt_msgbox_label");
    // What the label draws, wrapped as it wraps, stays within it.
    const QRect room = label->contentsRect();
    whole = label->fontMetrics()
                .boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text())
                .width() <= room.width();
    on_screen = box->frameGeometry().width() <= box->screen()->availableGeometry().width();
    shown = label->text();
    box->button(QMessageBox::Ok)->click();
  });
  watcher.start(0);
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  EXPECT_TRUE(whole);
  EXPECT_TRUE(on_screen);
  for (qsizetype at = shown.indexOf(QChar(0x200B)); at > 0;
       at = shown.indexOf(QChar(0x200B), at + 1)) {
    EXPECT_FALSE(shown[at - 1].isHighSurrogate()) << at;
    EXPECT_FALSE(at + 1 < shown.size() && shown[at + 1].isMark()) << at;
  }
  EXPECT_EQ(shown.remove(QChar(0x200B)).toStdString(),
            "Cannot open file \"" + missing + "\". No such file or directory.");
}

// Run by the test WindowInPolish, under pl_PL.UTF-8 from the locales that the build makes.
TEST(Polish, QtsOwnDialogSpeaksTheLocalesLanguage) {
  // The locale is the process's from its start: ctest runs this as WindowInPolish,
  // under the Polish locale that the build makes.
  if (QLocale::system().name() != "pl_PL")
    GTEST_SKIP() << "needs LC_ALL=pl_PL.UTF-8 from the start, as ctest's WindowInPolish gives";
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
