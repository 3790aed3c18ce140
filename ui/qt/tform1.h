// The main window: the template, the model list and the two buttons.
#pragma once

#include "core/generate.h"
#include "core/host.h"
#include "ui/operations.h"

#include <QAbstractListModel>
#include <QFileDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;

/// True while the model list is known to come from a list file.
extern bool ListFileMode;

/// The model list, shown by the list view; entries keep their exact bytes and
/// are shown decoded in the system's encoding.
class TModelList final : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  /// Runs `change` on the entries and shows the result once, even when
  /// `change` throws.
  void rebuild(const std::function<void(kolvex::ModelList &)> &change);
  const kolvex::ModelList &entries() const { return entries_; }

private:
  kolvex::ModelList entries_;
};

/// The open-file dialog, configured as the window needs it each time it runs.
class TOpenDialog final : public QObject, public kolvex::ui::OpenFileDialog {
public:
  /// Shows a configured dialog; the chosen files, or nothing when cancelled.
  using Runner = std::function<std::optional<QStringList>(QFileDialog &)>;

  explicit TOpenDialog(QWidget *owner);

  bool execute() override;
  std::vector<std::string> files() const override { return files_; }
  std::string file_name() const override { return file_name_; }

  /// Replaces how the dialog is shown, for scripted use.
  void set_runner(Runner runner) { runner_ = std::move(runner); }

private:
  QWidget *owner_;
  Runner runner_;
  std::vector<std::string> files_;
  std::string file_name_;
};

class TForm1 final : public QWidget {
public:
  explicit TForm1(QWidget *parent = nullptr);

  QPlainTextEdit *Zawartosc;
  QLabel *Label1;
  QLineEdit *Edit1;
  QLabel *Label2;
  QPushButton *Button1;
  QPushButton *Button2;
  TOpenDialog *OpenDialog;
  QLabel *Label3;
  QLabel *Label4;
  QListView *Lista;

  /// Runs choose models.
  void Button2Click();
  /// Runs generate.
  void Button1Click();

  TModelList &models() { return *models_; }
  /// The memo's whole text in the system's encoding, lines ending in LF.
  std::string template_text() const;
  /// When a run shows its progress dialog.
  void set_progress_pacing(kolvex::ui::ProgressPacing pacing) { pacing_ = pacing; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void place_controls();

  TModelList *models_;
  kolvex::RealFileSystem file_system_;
  kolvex::Rules rules_;
  kolvex::ui::ProgressPacing pacing_;
};

/// Shows the report of a failure: a modal error box titled with the
/// application's title.
void show_error_report(QWidget *parent, std::string_view message);

/// Connects `signal` to a handler so that a failure that leaves the handler is
/// reported and never unwinds through Qt's event dispatch.
template <typename Sender, typename Signal, typename Handler>
void connect_reported(Sender *sender, Signal signal, QWidget *receiver, Handler handler) {
  QObject::connect(sender, signal, receiver, [receiver, handler] {
    try {
      handler();
    } catch (const std::exception &e) {
      show_error_report(receiver, e.what());
    }
  });
}
