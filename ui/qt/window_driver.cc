// The shared window tests' driver for the Qt window, on the offscreen platform.
#include "ui/testing/window_driver.h"

#include "ui/qt/tform1.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace kolvex::ui::testing {
namespace {

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Paths travel as file name bytes, so they are decoded the way Qt decodes names from the file
// system rather than as UTF-8 text. encodeName, used for started_on_, is the reverse, so a path
// compares equal after the round trip.
QString path_of(const std::string &bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Sees a progress dialog show while it lives.
class ProgressWatch final : public QObject {
public:
  // A filter on the application sees events bound for objects that do not exist yet, so the watch
  // can begin before the run creates its dialog.
  ProgressWatch() { qApp->installEventFilter(this); }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }
  bool seen = false;

protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(object))
      seen = true;
    // False passes the event on to its receiver; true would swallow the Show event and change what
    // is being watched.
    return false;
  }
};

// Drives a real TForm1 by synthetic clicks and drag events and reads results back from its
// widgets. Only the file dialog is replaced, by a runner that answers from answer_.
class QtWindowDriver final : public WindowDriver {
public:
  QtWindowDriver() {
    window_.show();
    // The runner stands in for showing the dialog: it notes the file selected at the start, then
    // hands over the prepared answer. The exchange leaves nullopt behind, so one answer serves one
    // dialog and a later one counts as cancelled.
    window_.OpenDialog->set_runner([this](QFileDialog &dialog) -> std::optional<QStringList> {
      // value(0) gives an empty string when nothing is selected, where first() would need a
      // non-empty list.
      started_on_ = QFile::encodeName(dialog.selectedFiles().value(0)).toStdString();
      return std::exchange(answer_, std::nullopt);
    });
  }

  const WindowSession &session() const override { return window_.session(); }
  std::string caption() const override { return utf8(window_.windowTitle()); }

  std::string text_of(std::string_view control) const override {
    // An unknown name gives null, which every cast below passes through as null, so it ends in ""
    // just as a widget of another kind does.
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
    window_.Zawartosc->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  }

  std::vector<std::string> tab_order() const override {
    std::vector<std::string> order;
    // The walk begins at the widget that has the focus, so the window must have one; the order
    // returned starts with its name.
    QWidget *start = window_.focusWidget();
    QWidget *current = start;
    // The focus chain is a ring, so coming back to start ends the walk; the limit of 20 names ends
    // it if the chain never does.
    do {
      order.push_back(current->objectName().toStdString());
      do
        current = current->nextInFocusChain();
      // The ring also holds the window itself and widgets nested inside controls; these and
      // widgets without a focus policy are stepped over. Testing for start first stops this inner
      // loop when no other widget qualifies.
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

  // Geometry is relative to the parent, and find() returns direct children only, so these are
  // coordinates within the window.
  Rect place_of(std::string_view control) const override {
    QRect r = find(control)->geometry();
    return {r.left(), r.top(), r.width(), r.height()};
  }
  Size client_size() const override { return {window_.width(), window_.height()}; }
  void resize_client(Size size) override { window_.resize(size.width, size.height); }

  void choose(const std::vector<std::string> &files) override {
    // No files means a cancelled dialog, so the answer stays nullopt rather than becoming an empty
    // list. The reset also drops an answer that no dialog collected.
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
    // The events go to the window itself, so the point is in its coordinates: the middle of the
    // list.
    const QPoint at = window_.Lista->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &enter);
    // As in a real drag, a refused enter is followed by no drop.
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

  // Counts the rows of the model behind the view, not session().models(), so a list that was not
  // refreshed shows up as a difference.
  size_t shown_rows() const override {
    return static_cast<size_t>(window_.Lista->model()->rowCount());
  }
  bool buttons_enabled() const override {
    return window_.Button1->isEnabled() && window_.Button2->isEnabled();
  }

  // A modal box would hold action() until someone answers it. The zero timer fires inside the
  // box's own event loop, copies what it shows and clicks Ok, which lets action() go on. Without a
  // box the default Report comes back; with several, the last one wins.
  Report report_of(const std::function<void()> &action) override {
    Report report;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        report = {true, utf8(box->windowTitle()), utf8(box->text()),
                  static_cast<int>(box->buttons().size()), box->icon() == QMessageBox::Critical};
        box->button(QMessageBox::Ok)->click();
      }
    });
    watcher.start(0);
    action();
    // Gives a box that opens from queued work its turn while the watcher still runs.
    QApplication::processEvents();
    return report;
  }

  Progress generate_cancelling_at(size_t done) override {
    // With no delay and no interval each progress call is due, so even a short run can be
    // cancelled. The pacing stays so afterwards.
    window_.set_progress_pacing({0, 0});
    Progress seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto *progress = window_.findChild<QProgressDialog *>();
      // The timer may miss a value, hence "at least": asked for 2, it still cancels if it first
      // looks at 3. seen.shown keeps it to one click.
      if (!seen.shown && progress && progress->isVisible() &&
          progress->value() >= static_cast<int>(done)) {
        // The label is read before the click, which may close the dialog or change its text.
        seen = {true, utf8(progress->labelText())};
        progress->findChild<QPushButton *>()->click();
      }
    });
    watcher.start(0);
    generate();
    return seen;
  }

  // The watch lives across the whole run, so it also catches a dialog that is gone again by the
  // time generate() returns.
  bool generate_showed_progress() override {
    ProgressWatch watch;
    generate();
    return watch.seen;
  }

  // Asks whether the dialog object exists, not whether it is visible.
  bool progress_open() const override { return window_.findChild<QProgressDialog *>() != nullptr; }
  void set_progress_pacing(ProgressPacing pacing) override { window_.set_progress_pacing(pacing); }

private:
  // Null when no direct child has that name. The length is passed along because a string_view need
  // not end in a zero byte.
  QWidget *find(std::string_view control) const {
    return window_.findChild<QWidget *>(
        QString::fromUtf8(control.data(), qsizetype(control.size())), Qt::FindDirectChildrenOnly);
  }

  TForm1 window_;
  std::optional<QStringList> answer_;
  std::string started_on_;
};

} // namespace

// Each call builds a fresh window that the caller owns; a QApplication must exist by then.
std::unique_ptr<WindowDriver> open_window() { return std::make_unique<QtWindowDriver>(); }

} // namespace kolvex::ui::testing
