// The shared window tests' driver for the Qt window, on the offscreen platform.
#include "ui/testing/window_driver.h"

#include "ui/qt/tform1.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace kolvex::ui::testing {
namespace {

// Lets the shared window tests drive a real TForm1 without a person at the screen. Choices, drops
// and key presses become Qt events sent to the window, and what it shows is read back from its
// widgets or from the texts it paints. The open dialog's runner is replaced by one that hands over
// an answer prepared beforehand. Dialogs that hold the caller in a nested event loop are handled
// by a QTimer, started before the action, which ticks inside that loop, reads what is open and
// closes it. A message box that shows outside such a watched action fails the test.
std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Goes from bytes to text by Qt's file name encoding, the reverse of the encodeName that fills
// started_on_, so a path is compared in the same form in which the test gave it.
QString path_of(const std::string &bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Fails the test at once when a message box opens that no report_of() waits
// for, naming its text, and closes it: the test goes on instead of waiting for
// a click that never comes.
class UnexpectedBoxes final : public QObject {
public:
  // A filter on the application object sees events before the object they are meant for does, so a
  // box is noticed whichever part of the window opens it. The application must exist by then.
  UnexpectedBoxes() { qApp->installEventFilter(this); }
  ~UnexpectedBoxes() override { qApp->removeEventFilter(this); }
  // Raised by report_of() and watched() for the length of their action, as their own timers read
  // and close the boxes.
  bool expected = false;

protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *box = qobject_cast<QMessageBox *>(object);
    if (event->type() == QEvent::Show && box && !expected) {
      ADD_FAILURE() << "A message box that the test did not ask for: \"" << utf8(box->text())
                    << '"';
      // Closed from inside its own event loop, once that runs.
      QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
    }
    // False lets the event go on to its object: the box still shows, and the queued done() then
    // ends it.
    return false;
  }
};

// A paint device that keeps the texts drawn on it, with where each starts.
class TextRecorder final : public QPaintDevice {
public:
  // The engine only keeps the reference it is given here, so it does not matter that the recorder
  // is still being built.
  explicit TextRecorder(QSize size) : size_(size), engine_(*this) {}
  ~TextRecorder() override = default;
  QPaintEngine *paintEngine() const override { return &engine_; }

  // The first value is the y coordinate where the text was drawn; the texts stand in drawing order
  // until rows_drawn() sorts them.
  std::vector<std::pair<double, std::string>> texts;

protected:
  // QPainter and the fonts ask these numbers of a device before drawing, and they have to agree
  // with each other: the millimetres follow from 96 dots per inch.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      // 254 / 960 is 25.4 mm over 96 dots in whole numbers. Multiplying first keeps the precision:
      // 96 pixels give 24384 / 960 = 25, where 254 / 960 alone would be 0.
      return size_.width() * 254 / 960;
    case PdmHeightMM:
      return size_.height() * 254 / 960;
    case PdmNumColors:
      // The colours of 32 bits do not fit in an int, so the largest int stands for them.
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      // Qt expects this ratio as an integer multiplied by its own fixed scale; the bare scale
      // therefore means a ratio of 1, in step with the case above.
      return static_cast<int>(devicePixelRatioFScale());
    default: // the dots per inch
      return 96;
    }
  }

private:
  class Engine final : public QPaintEngine {
  public:
    // With all features claimed, QPainter hands text over as text items rather than emulating what
    // an engine lacks, which could turn the text into shapes or pixmaps.
    explicit Engine(TextRecorder &recorder) : QPaintEngine(AllFeatures), recorder_(recorder) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &at, const QTextItem &item) override {
      // Having claimed transformations, the engine gets positions as the painter's caller gave
      // them. Mapping them makes texts comparable even where the painter was moved between them.
      const QPointF place = painter()->transform().map(at);
      recorder_.texts.emplace_back(place.y(), item.text().toStdString());
    }
    Type type() const override { return QPaintEngine::User; }

  private:
    TextRecorder &recorder_;
  };

  QSize size_;
  // paintEngine() is const yet has to return an engine that can be changed, hence mutable.
  mutable Engine engine_;
};

class QtWindowDriver final : public WindowDriver {
public:
  QtWindowDriver() {
    window_.show();
    window_.OpenDialog->set_runner([this](QFileDialog &dialog) -> std::optional<QStringList> {
      ++dialogs_shown_;
      // value(0) gives an empty string when the dialog has no file selected, so started_on_ is
      // then empty instead of an index running out of range.
      started_on_ = QFile::encodeName(dialog.selectedFiles().value(0)).toStdString();
      // Takes the answer and leaves none: a second dialog that the test did not prepare for is
      // cancelled rather than given the old files.
      return std::exchange(answer_, std::nullopt);
    });
  }

  const WindowSession &session() const override { return window_.session(); }
  std::string caption() const override { return utf8(window_.windowTitle()); }

  // A name that no control has also ends in the empty string, since qobject_cast of null is null.
  std::string text_of(std::string_view control) const override {
    QWidget *widget = find(control);
    if (auto *label = qobject_cast<QLabel *>(widget))
      return utf8(label->text());
    if (auto *button = qobject_cast<QPushButton *>(widget))
      return utf8(button->text());
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
      return utf8(edit->text());
    return "";
  }

  std::string memo_text() const override { return utf8(window_.Zawartosc->toPlainText()); }
  void set_memo_text(std::string_view text) override {
    // The length is passed along because a string_view need not end in a zero byte.
    window_.Zawartosc->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  }

  // Follows Qt's focus chain from the widget that has the focus, which must exist, round to it
  // again. The order therefore begins with the focused control, not necessarily with the first
  // one.
  std::vector<std::string> tab_order() const override {
    std::vector<std::string> order;
    QWidget *start = window_.focusWidget();
    QWidget *current = start;
    do {
      order.push_back(current->objectName().toStdString());
      do
        current = current->nextInFocusChain();
      // Passes over widgets that take no focus and those nested inside a control, such as a
      // viewport. The check against the start ends the walk when nothing else qualifies, and the
      // limit of 20 below ends it if the chain never comes back.
      while (current != start &&
             (current->focusPolicy() == Qt::NoFocus || current->parentWidget() != &window_));
    } while (current != start && order.size() < 20);
    return order;
  }

  std::string label_of(std::string_view control) const override {
    // As screen readers see it: the label that says it labels the control.
    for (QLabel *label : window_.findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
      QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(label);
      for (const auto &[labelled, relation] : seen->relations(QAccessible::Labelled))
        if (labelled->object() == find(control))
          return label->objectName().toStdString();
    }
    return "";
  }

  Rect place_of(std::string_view control) const override {
    QRect r = find(control)->geometry();
    return {r.left(), r.top(), r.width(), r.height()};
  }
  Size client_size() const override { return {window_.width(), window_.height()}; }
  void resize_client(Size size) override {
    window_.resize(size.width, size.height);
    QApplication::processEvents();
  }
  int memo_lines() const override {
    const QPlainTextEdit &memo = *window_.Zawartosc;
    const int room =
        memo.viewport()->height() - 2 * static_cast<int>(memo.document()->documentMargin());
    return room / memo.fontMetrics().lineSpacing();
  }

  // An empty list cancels the dialog: the answer then stays without a value, which is not the same
  // as an answer of no files.
  void choose(const std::vector<std::string> &files) override {
    answer_.reset();
    if (!files.empty()) {
      answer_.emplace();
      for (const std::string &file : files)
        *answer_ << path_of(file);
    }
    QTest::mouseClick(window_.Button2, Qt::LeftButton);
  }
  std::string dialog_started_on() const override { return started_on_; }
  void generate() override { QTest::mouseClick(window_.Button1, Qt::LeftButton); }

  void drop(const std::vector<std::string> &files) override {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string &file : files)
      urls << QUrl::fromLocalFile(path_of(file));
    data.setUrls(urls);
    // In the window's coordinates, because the events below are sent to the window itself and not
    // to the list.
    const QPoint at = window_.Lista->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &enter);
    // A drag that is refused never becomes a drop, as with a real one.
    if (!enter.isAccepted())
      return;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &drop);
    // The window takes the files once the drop is over.
    QApplication::processEvents();
  }

  void start(const std::vector<std::string> &arguments) override {
    window_.start(arguments);
    QApplication::processEvents();
  }

  size_t shown_rows() const override {
    return static_cast<size_t>(window_.Lista->model()->rowCount());
  }
  bool buttons_enabled() const override {
    return window_.Button1->isEnabled() && window_.Button2->isEnabled();
  }

  std::vector<std::string> rows_drawn() const override {
    // The list paints itself, as for the screen, into a device that keeps
    // the texts; those that start within its rows show.
    // Once the events that came are handled, as the screen is painted.
    QApplication::processEvents();
    QWidget *rows = window_.Lista->viewport();
    TextRecorder recorder(rows->size());
    // Paints at once into the recorder, so the result does not depend on what is already on the
    // screen.
    rows->render(&recorder);
    // Painting order need not be top to bottom, so the texts are sorted by height; a stable sort
    // keeps texts at equal height in the order they were drawn.
    std::stable_sort(recorder.texts.begin(), recorder.texts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> drawn;
    for (auto &[top, text] : recorder.texts)
      drawn.push_back(std::move(text));
    return drawn;
  }

  bool list_painted() const override {
    // What the screen has of the window, against a new paint.
    QApplication::processEvents();
    // grabWindow() takes its offset from the window's corner, while the list knows its place only
    // within its parent.
    const QPoint at = window_.Lista->mapTo(&window_, QPoint(0, 0));
    const QImage shown = window_.screen()
                             ->grabWindow(window_.winId(), at.x(), at.y(), window_.Lista->width(),
                                          window_.Lista->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Both images are brought to one format, since QImages of different formats do not compare
    // equal, whatever they show.
    const QImage fresh = window_.Lista->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shown == fresh;
  }

  void select_row(size_t row) override {
    QAbstractItemView &list = *window_.Lista;
    const QModelIndex index = list.model()->index(static_cast<int>(row), 0);
    list.setCurrentIndex(index);
    list.scrollTo(index);
    QApplication::processEvents();
  }

  // The action may block in a message box until the timer clicks OK. If several boxes open, the
  // last one read is returned; if none does, the Report keeps its defaults.
  Report report_of(const std::function<void()> &action) override {
    Report report;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        report = read_report(*box);
        box->button(QMessageBox::Ok)->click();
      }
    });
    // An interval of 0 ticks whenever an event loop runs, the box's own included.
    watcher.start(0);
    unexpected_.expected = true;
    action();
    // Boxes opened by work that the action only queued show here, so `expected` is lowered after
    // this and not before.
    QApplication::processEvents();
    unexpected_.expected = false;
    return report;
  }

  RunSeen generate_watched(size_t at, During during, Close close,
                           const std::vector<std::string> &dropped) override {
    return watched([this] { generate(); }, at, during, close, dropped);
  }

  // The summary is closed by its button, and no files are given to drop.
  RunSeen search_watched(const std::function<void()> &search, size_t at, During during) override {
    return watched(search, at, during, Close::button, {});
  }

  // Each tick deals with one thing, a message box before the progress form, as a box may stand
  // over it. On the form it first hooks the bar, to act when the count reaches `at`, and later
  // closes the summary. The action returns once these dialogs are gone.
  RunSeen watched(const std::function<void()> &action, size_t at, During during, Close close,
                  const std::vector<std::string> &dropped) {
    RunSeen run;
    QMetaObject::Connection counted;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        run.report = read_report(*box);
        box->button(QMessageBox::Ok)->click();
        return;
      }
      QDialog *progress = progress_form();
      if (!progress || !progress->isVisible())
        return;
      auto *bar = progress->findChild<QProgressBar *>();
      auto *button = progress->findChild<QPushButton *>();
      auto *label = progress->findChild<QLabel *>();
      // Connected once, at the first tick that finds the form visible. A value the bar already
      // holds by then gives no signal, so `at` has to come later than that.
      if (!counted) {
        // Read as the bar takes the count, before the run goes on.
        counted =
            QObject::connect(bar, &QProgressBar::valueChanged, [&, progress, bar, button, label] {
              // The form is read and `during` carried out a single time, at exactly the value
              // `at`; `shown` stays false if the bar never takes it.
              if (run.progress.shown || bar->value() != static_cast<int>(at))
                return;
              run.progress.shown = true;
              run.progress.label = utf8(label->text());
              run.progress.value = bar->value();
              run.progress.maximum = bar->maximum();
              run.progress.count = utf8(bar->text());
              run.progress.modal = progress->isModal();
              run.progress.buttons_enabled = buttons_enabled();
              switch (during) {
              case During::nothing:
                break;
              case During::click_cancel:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
              case During::enter:
                // The key goes to whatever has the focus in the form, which tests that choice as
                // well as the key.
                QTest::keyClick(progress->focusWidget(), Qt::Key_Return);
                break;
              case During::space:
                QTest::keyClick(progress->focusWidget(), Qt::Key_Space);
                break;
              case During::escape:
                QTest::keyClick(progress->focusWidget(), Qt::Key_Escape);
                break;
              case During::click_and_drop:
                // Input to the window behind the form while the run goes on; the drop ends early
                // if the window refuses the drag.
                QTest::mouseClick(window_.Button1, Qt::LeftButton);
                QTest::mouseClick(window_.Button2, Qt::LeftButton);
                drop(dropped);
                break;
              }
            });
      }
      // This caption tells the summary from a run in progress, as the same form shows both.
      // `summary.shown` keeps it from being read and closed twice.
      if (button->text() == "Zamknij" && !run.summary.shown) {
        // The last value records whether a report had already been read when the summary came.
        run.summary = {true, utf8(label->text()), utf8(button->text()), progress->isModal(),
                       run.report.shown};
        QWidget *focus = progress->focusWidget() ? progress->focusWidget() : progress;
        if (close == Close::button)
          button->click();
        else
          QTest::keyClick(focus, close == Close::enter ? Qt::Key_Return : Qt::Key_Escape);
      } else if (elapsed.elapsed() > 30000) {
        ADD_FAILURE() << "the progress window stayed open";
        // Starting the count again gives one failure per 30 seconds instead of one per tick.
        elapsed.restart();
        progress->reject(); // cancels a run
        progress->done(QDialog::Rejected);
      }
    });
    watcher.start(0);
    // The failure's box is read above.
    unexpected_.expected = true;
    action();
    unexpected_.expected = false;
    return run;
  }

  // Clicks the choose button and relies on the window handling events while it reads. The first
  // tick that finds a read going on runs `meanwhile`, then closes the window if asked; later ticks
  // look for the progress form to cancel. A read that ends before any such tick leaves `answered`
  // false.
  ReadSeen choose_reading(const std::string &list, Stop stop,
                          const std::function<void()> &meanwhile) override {
    ReadSeen seen;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!seen.answered) {
        // The first event that the window's thread handles while the read goes on.
        if (!window_.session().reading())
          return;
        seen.answered = true;
        meanwhile();
        if (stop == Stop::close_window)
          window_.windowHandle()->close(); // as the close button does
        return;
      }
      QDialog *progress = progress_form();
      // Clicks cancel once only, and only when asked to; otherwise the read runs to its end or to
      // the time limit.
      if (stop == Stop::click_cancel && progress && progress->isVisible() && !seen.progress) {
        seen.progress = true;
        seen.label = utf8(progress->findChild<QLabel *>()->text());
        auto *button = progress->findChild<QPushButton *>();
        seen.button = utf8(button->text());
        seen.modal = progress->isModal();
        QTest::mouseClick(button, Qt::LeftButton);
      } else if (elapsed.elapsed() > 30000) {
        ADD_FAILURE() << "the read went on for 30 seconds";
        elapsed.restart();
        if (progress)
          progress->reject();
      }
    });
    watcher.start(10);
    answer_ = QStringList{path_of(list)};
    QTest::mouseClick(window_.Button2, Qt::LeftButton);
    watcher.stop();
    QApplication::processEvents();
    // Read after the pending events, so that a close still waiting in the queue counts.
    seen.closed = !window_.isVisible();
    return seen;
  }

  // Tells whether the form exists, not whether it is visible: a hidden one counts as open.
  bool progress_open() const override { return progress_form() != nullptr; }
  void set_progress_pacing(ProgressPacing pacing) override { window_.set_progress_pacing(pacing); }

  void press_enter(std::string_view control) override {
    QWidget *widget = find(control);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    QApplication::processEvents();
  }
  int dialogs_shown() const override { return dialogs_shown_; }

private:
  // Has to run while the box is still open, since it measures its place on the screen and sends it
  // a key. The two false values and the empty text are filled in below.
  static Report read_report(QMessageBox &box) {
    // Without the zero-width spaces that let a long path wrap.
    Report report{true,
                  utf8(box.windowTitle()),
                  utf8(box.text().remove(QChar(0x200B))),
                  static_cast<int>(box.buttons().size()),
                  box.icon() == QMessageBox::Critical,
                  box.parentWidget() && box.parentWidget()->objectName() == "TProgressForm",
                  false,
                  false,
                  {}};
    const QRect screen = box.screen()->availableGeometry();
    report.fits_screen = screen.contains(box.frameGeometry());
    const QAbstractButton *ok = box.button(QMessageBox::Ok);
    // A button knows its place only within its parent, so its corner is mapped to the screen
    // before comparing.
    report.ok_on_screen =
        ok && ok->isVisible() && screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
    // Cleared first, so that a box that copies nothing gives an empty text rather than what an
    // earlier one left.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    // Unlike the text above, this is not rid of zero-width spaces, so any that the box copies
    // reach the test.
    report.copied = utf8(QGuiApplication::clipboard()->text());
    return report;
  }

  // Found by object name and as a plain QDialog, which needs no definition of the form's class;
  // null when there is none.
  QDialog *progress_form() const {
    return window_.findChild<QDialog *>("TProgressForm", Qt::FindDirectChildrenOnly);
  }

  // Only the window's direct children are searched, which leaves out the widgets Qt builds inside
  // a control. An unknown name gives null, which text_of() allows for but place_of() and
  // press_enter() do not.
  QWidget *find(std::string_view control) const {
    return window_.findChild<QWidget *>(
        QString::fromUtf8(control.data(), qsizetype(control.size())), Qt::FindDirectChildrenOnly);
  }

  // Declared before the window, so the filter is in place while the window is built and is removed
  // only after the window is destroyed.
  UnexpectedBoxes unexpected_;
  TForm1 window_;
  // Good for one dialog; no value means that the dialog is cancelled.
  std::optional<QStringList> answer_;
  std::string started_on_;
  // Counts cancelled dialogs too, as it goes up before the answer is looked at.
  int dialogs_shown_ = 0;
};

} // namespace

std::unique_ptr<WindowDriver> open_window() { return std::make_unique<QtWindowDriver>(); }

} // namespace kolvex::ui::testing
