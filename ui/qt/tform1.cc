#include "ui/qt/tform1.h"

#include "ui/form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <algorithm>

bool ListFileMode = false;

namespace {

namespace form = kolvex::ui;

QString text_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString decoded(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QFont designed_font() {
  QFont font(text_of(form::font_family), form::font_points);
  if (QFontInfo(font).family() == font.family())
    return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setPointSize(form::font_points);
  return fallback;
}

// Shows the wait cursor until the object goes.
class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The window's dialog, with the wait cursor from a confirmed choice on.
class WaitAfterChoice final : public kolvex::OpenFileDialog {
public:
  explicit WaitAfterChoice(kolvex::OpenFileDialog &dialog) : dialog_(dialog) {}
  bool execute() override {
    bool confirmed = dialog_.execute();
    if (confirmed)
      wait_.emplace();
    return confirmed;
  }
  std::vector<std::string> files() const override { return dialog_.files(); }
  std::string file_name() const override { return dialog_.file_name(); }

private:
  kolvex::OpenFileDialog &dialog_;
  std::optional<WaitCursor> wait_;
};

} // namespace

int TModelList::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant TModelList::data(const QModelIndex &index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
    return {};
  return decoded(entries_[static_cast<size_t>(index.row())]);
}

void TModelList::rebuild(const std::function<void(kolvex::ModelList &)> &change) {
  beginResetModel();
  auto shown = qScopeGuard([this] { endResetModel(); });
  change(entries_);
}

TOpenDialog::TOpenDialog(QWidget *owner) : QObject(owner), owner_(owner) {}

bool TOpenDialog::execute() {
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
  if (!file_name_.empty())
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(file_name_)));

  std::optional<QStringList> chosen;
  if (runner_)
    chosen = runner_(dialog);
  else if (dialog.exec() == QDialog::Accepted)
    chosen = dialog.selectedFiles();
  if (!chosen || chosen->isEmpty())
    return false;
  files_.clear();
  for (const QString &path : *chosen)
    files_.push_back(QFile::encodeName(path).toStdString());
  file_name_ = files_.front();
  return true;
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), Zawartosc(new QPlainTextEdit(this)), Label1(new QLabel(this)),
      Edit1(new QLineEdit(this)), Label2(new QLabel(this)), Button1(new QPushButton(this)),
      Button2(new QPushButton(this)), OpenDialog(new TOpenDialog(this)), Label3(new QLabel(this)),
      Label4(new QLabel(this)), Lista(new QListView(this)),
      models_(new TModelList(this)), rules_{kolvex::native_style, kolvex::host_lead_bytes()},
      progress_delay_ms_(form::progress_delay_ms) {
  setWindowTitle(text_of(form::form_caption));
  setFont(designed_font());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  const std::pair<QWidget *, std::string_view> fields[] = {
      {Zawartosc, "Zawartosc"}, {Label1, "Label1"},   {Edit1, "Edit1"},
      {Label2, "Label2"},       {Button1, "Button1"}, {Button2, "Button2"},
      {Label3, "Label3"},       {Label4, "Label4"},   {Lista, "Lista"}};
  std::vector<std::pair<int, QWidget *>> tab_chain;
  for (auto [widget, name] : fields) {
    const form::Control &control = form::form_control(name);
    widget->setObjectName(text_of(name));
    if (auto *label = qobject_cast<QLabel *>(widget))
      label->setText(text_of(control.text));
    else if (auto *button = qobject_cast<QPushButton *>(widget))
      button->setText(text_of(control.text));
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
      edit->setText(text_of(control.text));
    if (control.tab_order >= 0)
      tab_chain.emplace_back(control.tab_order, widget);
  }
  std::sort(tab_chain.begin(), tab_chain.end());
  for (size_t i = 1; i < tab_chain.size(); ++i)
    setTabOrder(tab_chain[i - 1].second, tab_chain[i].second);

  QString built_in = decoded(kolvex::built_in_template).replace("\r\n", "\n");
  built_in.chop(1); // six lines, no seventh empty one
  Zawartosc->setPlainText(built_in);
  Zawartosc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Zawartosc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Zawartosc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  Lista->setModel(models_);
  Lista->setSelectionMode(QAbstractItemView::SingleSelection);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Lista->setUniformItemSizes(true);

  connect_reported(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect_reported(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  resize(form::designed_client_size.width, form::designed_client_size.height);
  place_controls();
  if (QScreen *desktop = screen())
    move(desktop->availableGeometry().center() - rect().center());
  Zawartosc->setFocus();
}

void TForm1::Button2Click() {
  WaitAfterChoice dialog(*OpenDialog);
  models_->rebuild([&](kolvex::ModelList &entries) {
    kolvex::choose_models(dialog, file_system_, rules_, entries, ListFileMode);
  });
}

void TForm1::Button1Click() {
  WaitCursor wait;
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  auto enable = qScopeGuard([this] {
    Button1->setEnabled(true);
    Button2->setEnabled(true);
  });

  const kolvex::ModelList &entries = models_->entries();
  QProgressDialog progress(text_of(form::progress_text), text_of(form::cancel_text), 0,
                           static_cast<int>(entries.size()), this);
  auto *bar = new QProgressBar(&progress);
  bar->setFormat("%v / %m");
  progress.setBar(bar);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  QElapsedTimer clock;
  clock.start();
  qint64 next_update = progress_delay_ms_;
  kolvex::generate(entries, ListFileMode, OpenDialog->file_name(), template_text(), file_system_,
                   rules_, [&](size_t done, size_t) {
                     // Events are taken only once the dialog shows, a few times a second.
                     if (clock.elapsed() >= next_update) {
                       progress.setValue(static_cast<int>(done));
                       next_update = clock.elapsed() + progress_interval_ms_;
                     }
                     return !progress.wasCanceled();
                   });
}

std::string TForm1::template_text() const {
  // The raw text keeps no-break spaces; paragraph and line separators are breaks.
  QString text = Zawartosc->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
  return text.toLocal8Bit().toStdString();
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

void show_error_report(QWidget *parent, std::string_view message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  decoded(kolvex::report_text(message)), QMessageBox::Ok, parent);
  box.exec();
}
