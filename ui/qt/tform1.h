// The main window: the template, the model list and the two buttons, as Qt
// widgets over the window's session.
#pragma once

#include "host/host.h"
#include "ui/open_dialog.h"
#include "ui/session.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QFileDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TProgressForm;

/// Loads Qt's own translations for the user's locale, where Qt has them, so
/// that its dialogs and standard buttons speak the user's language: the open
/// dialog says "Anuluj" under pl_PL. Once, after the application is made.
void load_qt_translations();

/// The model list as the list view shows it: the session's entries, decoded
/// in the system's encoding; the entries keep their exact bytes.
class TModelList final : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  /// Shows `entries` from now on; they must outlive the list.
  void show(const kolvex::ModelList &entries);

private:
  const kolvex::ModelList *entries_ = nullptr;
};

/// The list box: rows of one height, of which it lays out, asks for and
/// draws only those it shows, whatever their number (a QListView keeps a
/// place for every row, some 12 bytes an entry while it lays them out).
class TListView final : public QAbstractItemView {
public:
  using QAbstractItemView::QAbstractItemView;

  QRect visualRect(const QModelIndex &index) const override;
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint &point) const override;
  /// A new list shows from its first row, wherever the last one was scrolled to.
  void reset() override;

protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex &) const override { return false; }
  void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection &selection) const override;
  void paintEvent(QPaintEvent *event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

private:
  int rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
  // The first row shown, and how many rows the viewport shows whole.
  int first_shown() const;
  int rows_shown() const;
  int row_height_ = 16;
};

/// The open-file dialog, configured as the window needs it each time it runs.
class TOpenDialog final : public QObject, public kolvex::ui::OpenFileDialog {
public:
  /// Shows a configured dialog; the chosen files, or nothing when cancelled.
  using Runner = std::function<std::optional<QStringList>(QFileDialog &)>;

  explicit TOpenDialog(QWidget *owner);

  std::vector<std::string> execute(const std::string &file_name) override;

  /// Replaces how the dialog is shown, for scripted use.
  void set_runner(Runner runner) { runner_ = std::move(runner); }

private:
  QWidget *owner_;
  Runner runner_;
};

class TForm1 final : public QWidget, private kolvex::ui::WindowParts {
public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  QPlainTextEdit *Zawartosc;
  QLabel *Label1;
  QLineEdit *Edit1;
  QLabel *Label2;
  QPushButton *Button1;
  QPushButton *Button2;
  TOpenDialog *OpenDialog;
  QLabel *Label3;
  QLabel *Label4;
  TListView *Lista;

  /// Runs choose models.
  void Button2Click() { session_.Button2Click(); }
  /// Runs generate.
  void Button1Click() { session_.Button1Click(); }
  /// Files as full paths, chosen as a drop of them is.
  void open(std::vector<std::string> files) { session_.drop(std::move(files)); }
  /// The files named on the program's command line, as typed: chosen when
  /// each names a file, else reported.
  void start(const std::vector<std::string> &arguments) { session_.start(arguments); }

  const kolvex::ui::WindowSession &session() const { return session_; }
  const kolvex::ModelList &models() const { return session_.models(); }
  /// The memo's whole text in the system's encoding, lines ending in LF.
  std::string template_text() const override;
  /// When a run shows its progress dialog.
  void set_progress_pacing(kolvex::ui::ProgressPacing pacing) {
    session_.set_progress_pacing(pacing);
  }
  /// Stops a run before its next include file (see WindowSession::cancel).
  kolvex::Cancel &cancel() { return session_.cancel(); }
  /// `fd` turns readable when the program is asked to end: a write into a
  /// full pipe then gets one second more, and fails.
  void watch_interrupts(int fd) { file_system_.watch_interrupts(fd); }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void place_controls();

  void show_models(const kolvex::ModelList &models) override;
  void show_report(const std::string &text) override;
  void begin_wait() override;
  void end_wait() override;
  bool show_progress(size_t done, size_t total) override;
  void show_summary(const std::string &text, size_t done) override;
  void close_progress() override;
  void enable_buttons(bool enabled) override;
  bool wait_reading(bool progress) override;

  TModelList *models_;
  bool closed_while_reading_ = false;
  std::unique_ptr<TProgressForm> progress_;
  kolvex::RealDisk file_system_;
  kolvex::ui::WindowSession session_;
};
