#include "ui/qt/tform1.h"
#include "core/encoding.h"

#include "ui/box_text.h"
#include "ui/form.h"
#include "ui/summary.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace {

namespace form = kolvex::ui;

QString text_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString decoded(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A message box's text with a zero-width space in each run of 32 characters
// that holds no place to wrap: the box wraps at spaces, slashes and hyphens
// alone, and would cut a longer name off at its edge.
QString wrappable(const QString &text) {
  QString wrapped;
  int run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    wrapped += c;
    run = c.isSpace() || c == '/' || c == '-' ? 0 : run + 1;
    // Never inside a surrogate pair, nor before a combining mark.
    const bool joined =
        i + 1 < text.size() && (text[i + 1].isLowSurrogate() || text[i + 1].isMark());
    if (run >= 32 && !joined) {
      wrapped += QChar(0x200B);
      run = 0;
    }
  }
  return wrapped;
}

// The report of a failure: an error box whose name is shortened where the
// box would not fit the screen, and whose whole text Ctrl+C copies, as a
// Windows message box copies its own.
class TReportBox final : public QMessageBox {
public:
  TReportBox(const QString &text, QWidget *owner)
      : QMessageBox(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), QString(),
                    QMessageBox::Ok, owner),
        whole_(text) {
    setTextFormat(Qt::PlainText);
    const QScreen *screen = owner->screen();
    const int room = screen ? screen->availableGeometry().height() : INT_MAX;
    // A shorter name until the box fits, for a screen too small for 1000 characters.
    kolvex::ui::fitted_report(text.toStdString(), [&](std::string_view shown) {
      setText(wrappable(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()))));
      return sizeHint().height() <= room;
    });
  }

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->matches(QKeySequence::Copy)) {
      QGuiApplication::clipboard()->setText(whole_);
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

private:
  QString whole_;
};

QFont designed_font() {
  QFont font(text_of(form::font_family), form::font_points);
  if (QFontInfo(font).family() == font.family())
    return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setPointSize(form::font_points);
  return fallback;
}

} // namespace

void load_qt_translations() {
  auto *translator = new QTranslator(qApp);
  if (translator->load(QLocale(), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator; // English, Qt's own
}

/// The progress of a run: a small modal window over the form, with a text, a
/// bar that counts the files and a button that cancels the run, then closes
/// the window once it says how the run ended.
class TProgressForm final : public QDialog {
public:
  /// For a run of `total` files (0: a search, which counts what it finds);
  /// for reading a list file, with a bar that only moves, when `reading`.
  TProgressForm(QWidget *owner, size_t total, bool reading = false)
      : QDialog(owner), text_(new QLabel(text_of(reading      ? form::reading_text
                                                 : total == 0 ? form::search_text
                                                              : form::progress_text),
                                         this)),
        bar_(new QProgressBar(this)), button_(new QPushButton(text_of(form::cancel_text), this)),
        total_(total) {
    setObjectName("TProgressForm");
    setWindowTitle(text_of(form::application_title));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // as large as what it says
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    bar_->setMinimumWidth(296);
    bar_->setRange(0, reading ? 0 : static_cast<int>(std::min<size_t>(total, INT_MAX)));
    bar_->setTextVisible(!reading);
    // During the run Enter presses nothing: an Enter pressed again, or held,
    // after "Generuj pliki .inc" would cancel it. A click, Space and Esc do.
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &QDialog::reject);
  }

  /// Shows `done` of the total, then handles the events that came meanwhile,
  /// the cancel among them.
  void show_done(size_t done) {
    count(done);
    handle_events();
  }
  /// Shows the window, then handles the events that came meanwhile.
  void handle_events() {
    if (!isVisible()) {
      show();
      button_->setFocus();
    }
    QCoreApplication::processEvents();
  }
  bool cancelled() const { return cancelled_; }

  /// Says `text` with `done` files done; returns once the user closed it.
  void finish(const QString &text, size_t done) {
    finished_ = true;
    count(done);
    text_->setText(text);
    button_->setText(text_of(form::close_text));
    button_->setAutoDefault(true);
    button_->setDefault(true);
    button_->setFocus();
    exec();
  }

protected:
  // Esc, the close box and the button: cancels the run, then closes.
  void reject() override {
    if (finished_)
      QDialog::reject();
    else
      cancelled_ = true;
  }

private:
  void count(size_t done) {
    // Grouped as the summary groups, which the bar's own format cannot.
    bar_->setFormat(QString::fromUtf8(kolvex::ui::count_text(done, total_)));
    // A search's bar is as long as what it found: it counts, and shows the count.
    if (total_ == 0)
      bar_->setMaximum(static_cast<int>(std::min<size_t>(done, INT_MAX)));
    bar_->setValue(static_cast<int>(std::min<size_t>(done, INT_MAX)));
  }

  QLabel *text_;
  QProgressBar *bar_;
  QPushButton *button_;
  size_t total_;
  bool cancelled_ = false, finished_ = false;
};

int TModelList::rowCount(const QModelIndex &parent) const {
  return parent.isValid() || !entries_
             ? 0
             : static_cast<int>(std::min<size_t>(entries_->size(), INT_MAX));
}

QVariant TModelList::data(const QModelIndex &index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
    return {};
  // Only the row asked for is decoded, as it is drawn: the list holds bytes.
  const std::string_view entry = (*entries_)[static_cast<size_t>(index.row())];
  // A line too long to lay out at once, which would hold up every paint,
  // shows its start and its end.
  if (entry.size() <= kolvex::ui::longest_shown_name)
    return decoded(entry);
  return QString::fromStdString(kolvex::ui::shortened(decoded(entry).toStdString()));
}

int TListView::first_shown() const { return verticalScrollBar()->value(); }

int TListView::rows_shown() const { return std::max(1, viewport()->height() / row_height_); }

int TListView::verticalOffset() const { return first_shown() * row_height_; }

QRect TListView::visualRect(const QModelIndex &index) const {
  if (!index.isValid())
    return {};
  return {0, (index.row() - first_shown()) * row_height_, viewport()->width(), row_height_};
}

void TListView::scrollTo(const QModelIndex &index, ScrollHint hint) {
  if (!index.isValid())
    return;
  const int row = index.row();
  QScrollBar *bar = verticalScrollBar();
  if (hint == PositionAtTop || (hint == EnsureVisible && row < first_shown()))
    bar->setValue(row);
  else if (hint == PositionAtBottom ||
           (hint == EnsureVisible && row >= first_shown() + rows_shown()))
    bar->setValue(row - rows_shown() + 1);
  else if (hint == PositionAtCenter)
    bar->setValue(row - rows_shown() / 2);
}

QModelIndex TListView::indexAt(const QPoint &point) const {
  if (point.y() < 0)
    return {};
  const int row = first_shown() + point.y() / row_height_;
  return row < rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex TListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  if (rows() == 0)
    return {};
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  int row = current;
  switch (action) {
  case MoveUp:
  case MovePrevious:
    row = current - 1;
    break;
  case MoveDown:
  case MoveNext:
    row = current + 1;
    break;
  case MovePageUp:
    row = current - rows_shown();
    break;
  case MovePageDown:
    row = current + rows_shown();
    break;
  case MoveHome:
    row = 0;
    break;
  case MoveEnd:
    row = rows() - 1;
    break;
  default:
    break;
  }
  return model()->index(std::clamp(row, 0, rows() - 1), 0, rootIndex());
}

void TListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) {
  // Single selection: the row under the rectangle's corner.
  const QModelIndex index = indexAt(rect.normalized().topLeft());
  if (index.isValid())
    selectionModel()->select(index, flags);
}

QRegion TListView::visualRegionForSelection(const QItemSelection &selection) const {
  QRegion region;
  for (const QItemSelectionRange &range : selection)
    for (int row = std::max(range.top(), first_shown());
         row <= std::min(range.bottom(), first_shown() + rows_shown()); ++row)
      region += visualRect(model()->index(row, 0, rootIndex()));
  return region;
}

void TListView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int last = std::min(rows() - 1, first_shown() + rows_shown());
  for (int row = first_shown(); row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem item = option;
    item.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index))
      item.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus())
      item.state |= QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, item, index);
  }
}

void TListView::updateGeometries() {
  // The height of a row as the delegate lays one out: of the first alone.
  if (rows() > 0) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    row_height_ =
        std::max(1, itemDelegate()->sizeHint(option, model()->index(0, 0, rootIndex())).height());
  }
  QScrollBar *bar = verticalScrollBar();
  bar->setRange(0, std::max(0, rows() - rows_shown()));
  bar->setPageStep(rows_shown());
  bar->setSingleStep(1);
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

// The scroll bar counts rows: the rows shown are drawn anew.
void TListView::scrollContentsBy(int, int) { viewport()->update(); }

void TListView::reset() {
  QAbstractItemView::reset();
  verticalScrollBar()->setValue(0);
}

void TModelList::show(const kolvex::ModelList &entries) {
  beginResetModel();
  entries_ = &entries;
  endResetModel();
}

TOpenDialog::TOpenDialog(QWidget *owner) : QObject(owner), owner_(owner) {}

std::vector<std::string> TOpenDialog::execute(const std::string &file_name) {
  QFileDialog dialog(owner_);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (const form::Filter &filter : form::dialog_filters) {
    // Qt's own dialog hides names without a dot for "*.*".
    QString pattern = filter.pattern == "*.*" ? "*" : text_of(filter.pattern);
    filters << text_of(filter.description) + " (" + pattern + ")";
  }
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.front());
  if (!file_name.empty())
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(file_name)));

  std::optional<QStringList> chosen;
  if (runner_)
    chosen = runner_(dialog);
  else if (dialog.exec() == QDialog::Accepted)
    chosen = dialog.selectedFiles();
  std::vector<std::string> files;
  if (chosen)
    for (const QString &path : *chosen)
      files.push_back(QFile::encodeName(path).toStdString());
  return files;
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), Zawartosc(new QPlainTextEdit(this)), Label1(new QLabel(this)),
      Edit1(new QLineEdit(this)), Label2(new QLabel(this)), Button1(new QPushButton(this)),
      Button2(new QPushButton(this)), OpenDialog(new TOpenDialog(this)), Label3(new QLabel(this)),
      Label4(new QLabel(this)), Lista(new TListView(this)), models_(new TModelList(this)),
      file_system_(kolvex::host_language()),
      session_(*this, *OpenDialog, file_system_, kolvex::host_rules()) {
  setWindowTitle(text_of(form::form_caption));
  setFont(designed_font());
  setAutoFillBackground(true);
  setAcceptDrops(true);
  setBackgroundRole(QPalette::Button);

  const std::pair<QWidget *, std::string_view> fields[] = {
      {Zawartosc, "Zawartosc"}, {Label1, "Label1"},   {Edit1, "Edit1"},
      {Label2, "Label2"},       {Button1, "Button1"}, {Button2, "Button2"},
      {Label3, "Label3"},       {Label4, "Label4"},   {Lista, "Lista"}};
  std::vector<std::pair<int, QWidget *>> tab_chain;
  for (auto [widget, name] : fields) {
    const form::Control &control = form::form_control(name);
    widget->setObjectName(text_of(name));
    if (auto *label = qobject_cast<QLabel *>(widget)) {
      label->setText(text_of(control.text));
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
      button->setText(text_of(control.text));
      // Enter presses the focused button, as Space does; none is the default.
      button->setAutoDefault(true);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
      edit->setText(text_of(control.text));
    }
    if (control.tab_order >= 0)
      tab_chain.emplace_back(control.tab_order, widget);
  }
  std::sort(tab_chain.begin(), tab_chain.end());
  // Screen readers name each control by the label whose buddy it is.
  for (const form::Caption &caption : form::control_captions)
    findChild<QLabel *>(text_of(caption.label))
        ->setBuddy(findChild<QWidget *>(text_of(caption.control)));
  for (size_t i = 1; i < tab_chain.size(); ++i)
    setTabOrder(tab_chain[i - 1].second, tab_chain[i].second);

  QString built_in = decoded(kolvex::built_in_template).replace("\r\n", "\n");
  built_in.chop(1); // six lines, no seventh empty one
  Zawartosc->setPlainText(built_in);
  Zawartosc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Zawartosc->setTabChangesFocus(true); // Tab moves on, as between the other controls
  // Files dropped on the text controls choose them, as anywhere on the
  // window; dragged text still goes into the text.
  Zawartosc->viewport()->installEventFilter(this);
  Edit1->installEventFilter(this);
  Zawartosc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Zawartosc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  models_->show(session_.models());
  Lista->setModel(models_);
  Lista->setSelectionMode(QAbstractItemView::SingleSelection);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);

  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  // In Qt's pixels, which follow the screen's DPI as the designed ones do.
  setMinimumSize(form::minimum_client_size.width, form::minimum_client_size.height);
  resize(form::designed_client_size.width, form::designed_client_size.height);
  place_controls();
  if (QScreen *desktop = screen())
    move(desktop->availableGeometry().center() - rect().center());
  Zawartosc->setFocus();
}

TForm1::~TForm1() = default;

std::string TForm1::template_text() const {
  // The raw text keeps no-break spaces; paragraph and line separators are breaks.
  QString text = Zawartosc->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
  return text.toLocal8Bit().toStdString();
}

namespace {

// The local files that a drag carries, when it carries only such files.
std::vector<std::string> dragged_files(const QMimeData *data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls())
    return files;
  for (const QUrl &url : data->urls()) {
    if (!url.isLocalFile())
      return {};
    files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return files;
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent *event) {
  if (!dragged_files(event->mimeData()).empty())
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event) {
  std::vector<std::string> files = dragged_files(event->mimeData());
  if (files.empty())
    return;
  event->acceptProposedAction();
  // Chosen once the drop is over, so that the file manager is not kept
  // waiting by a message box.
  QMetaObject::invokeMethod(
      this, [this, files = std::move(files)]() mutable { session_.drop(std::move(files)); },
      Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    if (dragged_files(drop->mimeData()).empty())
      break;
    if (event->type() == QEvent::Drop)
      dropEvent(drop);
    else
      drop->acceptProposedAction();
    return true;
  }
  default:
    break;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place_controls();
}

void TForm1::place_controls() {
  const form::Size client{width(), height()};
  for (const form::Control &control : form::form_controls) {
    auto *widget = findChild<QWidget *>(text_of(control.name), Qt::FindDirectChildrenOnly);
    form::Rect designed = control.rect;
    if (auto *label = qobject_cast<QLabel *>(widget))
      designed.width = label->fontMetrics().horizontalAdvance(label->text());
    form::Rect r =
        form::anchored_rect(designed, control.anchors, form::designed_client_size, client);
    widget->setGeometry(r.left, r.top, r.width, r.height);
  }
}

void TForm1::show_models(const kolvex::ModelList &models) { models_->show(models); }

void TForm1::show_report(const std::string &text) {
  // Whole, for a terminal or a log, whatever the box can show of it.
  std::fprintf(stderr, "kolvex: %s\n", text.c_str());
  std::fflush(stderr);
  // Over the progress window while it says how the run ended.
  QWidget *owner = progress_ ? static_cast<QWidget *>(progress_.get()) : this;
  TReportBox box(decoded(text), owner);
  box.exec();
}

void TForm1::begin_wait() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TForm1::end_wait() { QApplication::restoreOverrideCursor(); }

bool TForm1::show_progress(size_t done, size_t total) {
  if (!progress_)
    progress_ = std::make_unique<TProgressForm>(this, total);
  progress_->show_done(done);
  return !progress_->cancelled();
}

void TForm1::show_summary(const std::string &text, size_t done) {
  progress_->finish(text_of(text), done);
}

void TForm1::close_progress() { progress_.reset(); }

bool TForm1::wait_reading(bool progress) {
  if (progress && !progress_)
    progress_ = std::make_unique<TProgressForm>(this, 0, true);
  if (progress_)
    progress_->handle_events();
  else
    QCoreApplication::processEvents();
  return !closed_while_reading_ && !(progress_ && progress_->cancelled());
}

void TForm1::closeEvent(QCloseEvent *event) {
  // Closed while a list file is read, the window goes; the read stops and
  // chooses nothing.
  if (session_.reading())
    closed_while_reading_ = true;
  QWidget::closeEvent(event);
}

void TForm1::enable_buttons(bool enabled) {
  Button1->setEnabled(enabled);
  Button2->setEnabled(enabled);
}
