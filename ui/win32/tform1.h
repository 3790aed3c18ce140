// The main window on Windows: the template, the model list and the two
// buttons, as native controls.
#pragma once

#include "core/host.h"
#include "core/models.h"
#include "ui/operations.h"

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <string>
#include <vector>

/// True while the model list is known to come from a list file.
extern bool ListFileMode;

/// The open-file dialog, configured as the window needs it each time it runs.
class TOpenDialog final : public kolvex::ui::OpenFileDialog {
public:
  /// Shows a configured dialog, as GetOpenFileNameA does: true when the user
  /// confirmed a choice, which is then in the dialog's file buffer.
  using Runner = std::function<bool(OPENFILENAMEA &)>;

  /// The characters the file buffer holds, terminators included.
  static constexpr DWORD buffer_size = 65519;

  /// `lead`: the lead bytes of the code page that the dialog's paths are in.
  explicit TOpenDialog(kolvex::LeadBytes lead = kolvex::host_lead_bytes()) : lead_(lead) {}

  bool execute() override;
  std::vector<std::string> files() const override { return files_; }
  std::string file_name() const override { return file_name_; }

  void set_owner(HWND owner) { owner_ = owner; }
  /// Replaces how the dialog is shown, for scripted use.
  void set_runner(Runner runner) { runner_ = std::move(runner); }

private:
  kolvex::LeadBytes lead_;
  HWND owner_ = nullptr;
  Runner runner_;
  std::vector<std::string> files_;
  std::string file_name_;
};

class TForm1 final {
public:
  TForm1();
  TForm1(const TForm1 &) = delete;
  TForm1 &operator=(const TForm1 &) = delete;
  ~TForm1();

  /// The window; null once it is destroyed.
  HWND Handle = nullptr;

  HWND Zawartosc = nullptr;
  HWND Label1 = nullptr;
  HWND Edit1 = nullptr;
  HWND Label2 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  TOpenDialog OpenDialog;
  HWND Label3 = nullptr;
  HWND Label4 = nullptr;
  HWND Lista = nullptr;

  /// Handles a message from the thread's queue, with the dialog keys (Tab,
  /// Enter, the arrows) working between the window's controls.
  void handle_message(MSG &message);

  /// Runs choose models.
  void Button2Click();
  /// Runs generate.
  void Button1Click();

  const kolvex::ModelList &models() const { return models_; }
  /// The memo's whole text in the ANSI code page.
  std::string template_text() const;
  /// When a run shows its progress dialog.
  void set_progress_pacing(kolvex::ui::ProgressPacing pacing) { pacing_ = pacing; }

private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void create_controls();
  void place_controls();
  void draw_entry(const DRAWITEMSTRUCT &item) const;
  void run_reported(void (TForm1::*handler)());

  HFONT font_ = nullptr;
  kolvex::ModelList models_;
  kolvex::RealFileSystem file_system_;
  kolvex::Rules rules_;
  kolvex::ui::ProgressPacing pacing_;
  std::vector<int> label_widths_; // by control, 0 for those not labels
  HWND focused_ = nullptr;        // given back the focus when the window is activated
  bool running_ = false;
  bool waiting_ = false;
};

/// Shows the report of a failure: a modal error box owned by `owner`, titled
/// with the application's title.
void show_error_report(HWND owner, std::string_view message);
