// The window with real widgets on the offscreen platform, over real files.
#include "ui/qt/tform1.h"

#include "core/test_support.h"
#include "ui/form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace form = kolvex::ui;
using kolvex::testing::exists;
using kolvex::testing::read_file;
using kolvex::testing::TempDir;
using kolvex::testing::write_file;

std::string describe(const QRect &r) {
  return std::to_string(r.left()) + "," + std::to_string(r.top()) + " " +
         std::to_string(r.width()) + "x" + std::to_string(r.height());
}

std::string describe(const form::Rect &r) {
  return describe(QRect(r.left, r.top, r.width, r.height));
}

QStringList shown_rows(const TForm1 &window) {
  QStringList rows;
  auto *model = window.Lista->model();
  for (int row = 0; row < model->rowCount(); ++row)
    rows << model->index(row, 0).data().toString();
  return rows;
}

struct Report {
  bool shown = false;
  QMessageBox::Icon icon{};
  QString title, text;
  QList<QAbstractButton *> buttons;
};

// Runs `action`; a message box that it opens is read and closed with OK.
Report report_of(const std::function<void()> &action) {
  Report report;
  QTimer::singleShot(0, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      report = {true, box->icon(), box->windowTitle(), box->text(), box->buttons()};
      box->button(QMessageBox::Ok)->click();
    }
  });
  action();
  QApplication::processEvents();
  return report;
}

class WindowTest : public ::testing::Test {
protected:
  WindowTest() {
    window.show();
    window.OpenDialog->set_runner([this](QFileDialog &dialog) -> std::optional<QStringList> {
      seen_filters = dialog.nameFilters();
      seen_preselected = dialog.selectedFiles();
      if (answers.empty())
        return std::nullopt;
      QStringList answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    });
  }

  void choose(std::vector<std::string> paths) {
    QStringList answer;
    for (const std::string &path : paths)
      answer << QFile::decodeName(QByteArray::fromStdString(path));
    answers.push_back(answer);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
  }

  TempDir dir;
  TForm1 window;
  std::vector<QStringList> answers;
  QStringList seen_filters, seen_preselected;
};

TEST_F(WindowTest, StartsWithTheDesignedTextsAndPlaces) {
  EXPECT_EQ(window.windowTitle(), "Kolvex");
  EXPECT_EQ(window.Button2->text(), "Wybierz modele");
  EXPECT_EQ(window.Button1->text(), "Generuj pliki .inc");
  EXPECT_EQ(window.Label4->text(), "Lista plików:");
  EXPECT_EQ(window.Label1->text(), "Szablon pliku:");
  EXPECT_EQ(window.Label2->text(), "Szablon nazwy pliku:");
  EXPECT_EQ(window.Edit1->text(), "[NAZWA_PLIKU].inc");
  EXPECT_FALSE(window.Label3->text().isEmpty());
  EXPECT_EQ(window.Zawartosc->toPlainText().split('\n'),
            QStringList({"origin (p2) (p3) (p4)", "rotate 0 (p5) 0",
                         "node 500 0 none model 0 0 0 0 posers/[NAZWA_PLIKU].inc (p1) endmodel", "",
                         "rotate 0 0 0", "endorigin"}));
  EXPECT_EQ(window.Lista->model()->rowCount(), 0);
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(window.font().pointSize(), 8);

  // The memo has the focus, then the tab order runs field, buttons, list.
  EXPECT_EQ(window.focusWidget(), window.Zawartosc);
  QWidget *expected[] = {window.Edit1, window.Button1, window.Button2, window.Lista};
  QWidget *current = window.Zawartosc;
  for (QWidget *next : expected) {
    current = current->nextInFocusChain();
    while (current->focusPolicy() == Qt::NoFocus || !window.isAncestorOf(current) ||
           current->parentWidget() != &window)
      current = current->nextInFocusChain();
    EXPECT_EQ(current, next) << current->objectName().toStdString();
  }

  // Tab in the memo moves on rather than typing a tab.
  QApplication::setActiveWindow(&window);
  window.Zawartosc->setFocus();
  QTest::keyClick(window.Zawartosc, Qt::Key_Tab);
  EXPECT_EQ(window.focusWidget(), window.Edit1);
  EXPECT_FALSE(window.Zawartosc->toPlainText().contains('\t'));

  EXPECT_EQ(window.size(), QSize(457, 496));
  for (const form::Control &control : form::form_controls) {
    SCOPED_TRACE(std::string(control.name));
    auto *widget = window.findChild<QWidget *>(QString::fromUtf8(control.name));
    ASSERT_NE(widget, nullptr);
    form::Rect designed = control.rect;
    if (auto *label = qobject_cast<QLabel *>(widget))
      designed.width = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_EQ(describe(widget->geometry()), describe(designed));
  }

  EXPECT_TRUE(window.grab().save(KOLVEX_SCREENSHOT));
}

TEST_F(WindowTest, ResizingFollowsTheAnchors) {
  window.resize(457 + 120, 496 + 80);
  EXPECT_EQ(describe(window.Button2->geometry()), "8,8 561x25");
  EXPECT_EQ(describe(window.Lista->geometry()), "8,56 561x97");
  EXPECT_EQ(describe(window.Zawartosc->geometry()), "8,192 561x289");
  EXPECT_EQ(window.Label2->geometry().topLeft(), QPoint(8, 488));
  EXPECT_EQ(describe(window.Edit1->geometry()), "8,504 561x21");
  EXPECT_EQ(describe(window.Button1->geometry()), "8,528 561x25");
  EXPECT_EQ(window.Label3->geometry().topLeft(), QPoint(408, 560));
  EXPECT_EQ(window.Label4->geometry().topLeft(), QPoint(8, 40));
}

TEST_F(WindowTest, GeneratingAnEmptyListWritesAndShowsNothing) {
  Report report = report_of([&] { QTest::mouseClick(window.Button1, Qt::LeftButton); });
  EXPECT_FALSE(report.shown);
  EXPECT_TRUE(window.Button1->isEnabled());
}

TEST_F(WindowTest, ChoosingAListFileAndGeneratingTwice) {
  write_file(dir / "models.txt", "a.t3d\r\nsub\\b.t3d\r\n");
  choose({dir / "models.txt"});
  EXPECT_EQ(shown_rows(window), QStringList({"a", "sub\\b"}));
  EXPECT_TRUE(ListFileMode);
  EXPECT_EQ(seen_filters, QStringList({"T3D (*.t3d)", "Wszystkie pliki (*)"}));

  window.Zawartosc->setPlainText(QString("x [NAZWA_PLIKU]\u00A0y\u2029z"));
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    EXPECT_EQ(read_file(dir / "a.inc"), "x a\xC2\xA0y\r\nz\r\n");
    EXPECT_EQ(read_file(dir / "b.inc"), "x b\xC2\xA0y\r\nz\r\n");
    EXPECT_TRUE(ListFileMode);
  }

  // A cancel keeps the list; the next dialog starts on the chosen path.
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  EXPECT_EQ(seen_preselected, QStringList({QString::fromStdString(dir / "models.txt")}));
  EXPECT_EQ(shown_rows(window), QStringList({"a", "sub\\b"}));
  EXPECT_TRUE(ListFileMode);

  // Models from the dialog go beside themselves.
  choose({dir / "m.t3d", dir / "n.T3D"});
  EXPECT_FALSE(ListFileMode);
  EXPECT_EQ(shown_rows(window).size(), 2);
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_EQ(read_file(dir / "n.T3D.inc"), "x n.T3D\xC2\xA0y\r\nz\r\n");
}

TEST_F(WindowTest, AFailureIsReportedAndTheWindowGoesOn) {
  std::string missing = dir / "missing.txt";
  Report report = report_of([&] { choose({missing}); });
  ASSERT_TRUE(report.shown);
  EXPECT_EQ(report.icon, QMessageBox::Critical);
  EXPECT_EQ(report.title, "Kolvex");
  EXPECT_EQ(report.text.toStdString(),
            "Cannot open file \"" + missing + "\". No such file or directory.");
  EXPECT_EQ(report.buttons.size(), 1);
  EXPECT_EQ(window.Lista->model()->rowCount(), 0);
  EXPECT_TRUE(ListFileMode);

  // A failure at the second model keeps the first file.
  choose({dir / "a.t3d", dir / "missing/b.t3d", dir / "c.t3d"});
  report = report_of([&] { QTest::mouseClick(window.Button1, Qt::LeftButton); });
  EXPECT_EQ(report.text.toStdString(),
            "Cannot create file \"" + dir / "missing/b.inc" + "\". No such file or directory.");
  EXPECT_TRUE(exists(dir / "a.inc"));
  EXPECT_FALSE(exists(dir / "c.inc"));
  EXPECT_TRUE(window.Button1->isEnabled() && window.Button2->isEnabled());
}

TEST_F(WindowTest, AListLineThatIsNotUtf8NamesItsFileByteForByte) {
  write_file(dir / "models.txt", "caf\xE9.t3d\n");
  choose({dir / "models.txt"});
  EXPECT_EQ(shown_rows(window).size(), 1);
  window.Zawartosc->setPlainText("[NAZWA_PLIKU]");
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_EQ(read_file(dir / "caf\xE9.inc"), "caf\xE9\r\n");
}

TEST_F(WindowTest, CancellingTheProgressKeepsWhatWasWritten) {
  std::vector<std::string> models;
  for (int i = 0; i < 50; ++i)
    models.push_back(dir / (std::to_string(i) + ".t3d"));
  choose(models);
  window.set_progress_pacing({0, 0});
  QString label;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto *progress = window.findChild<QProgressDialog *>();
    if (progress && progress->isVisible() && progress->value() >= 3) {
      label = progress->labelText();
      progress->findChild<QPushButton *>()->click();
    }
  });
  watcher.start(0);
  Report report = report_of([&] { QTest::mouseClick(window.Button1, Qt::LeftButton); });
  watcher.stop();
  EXPECT_FALSE(report.shown);
  EXPECT_EQ(label, "Generowanie plików .inc…");
  EXPECT_TRUE(exists(dir / "0.inc"));
  EXPECT_TRUE(exists(dir / "2.inc"));
  EXPECT_FALSE(exists(dir / "49.inc"));
  EXPECT_EQ(window.findChild<QProgressDialog *>(), nullptr);
  EXPECT_TRUE(window.Button1->isEnabled());
}

} // namespace
