// The main window on Windows: the template, the model list and the two
// buttons, as native controls over the window's session.
#pragma once

#include "host/host.h"
#include "ui/form.h"
#include "ui/session.h"
#include "ui/win32/open_dialog.h"
#include "ui/win32/progress_form.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TForm1 final : private kolvex::ui::WindowParts {
public:
  TForm1();
  TForm1(const TForm1 &) = delete;
  TForm1 &operator=(const TForm1 &) = delete;
  ~TForm1() override;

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
  void Button2Click() {
    session_.Button2Click();
    end_if_closed();
  }
  /// Runs generate.
  void Button1Click() { session_.Button1Click(); }
  /// The files the program was started with, full paths: chosen as a drop
  /// of them is. False, and nothing done, while an operation is under way.
  bool open(std::vector<std::string> files) {
    if (session_.running())
      return false;
    session_.drop(std::move(files));
    end_if_closed();
    return true;
  }
  /// The files named on the program's command line, as typed: chosen when
  /// each names a file, else reported.
  void start(const std::vector<std::string> &arguments) {
    session_.start(arguments);
    end_if_closed();
  }

  const kolvex::ui::WindowSession &session() const { return session_; }
  const kolvex::ModelList &models() const { return session_.models(); }
  /// The memo's whole text in UTF-8.
  std::string template_text() const override;
  /// When a run shows its progress window.
  void set_progress_pacing(kolvex::ui::ProgressPacing pacing) {
    session_.set_progress_pacing(pacing);
  }

private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void create_controls();
  /// The font, the labels' widths and the list's entries at `dpi`.
  void scale_contents(UINT dpi);
  void place_controls();
  void draw_entry(const DRAWITEMSTRUCT &item) const;

  void show_models(const kolvex::ModelList &models) override;
  void show_report(const std::string &text) override;
  void begin_wait() override;
  void end_wait() override;
  bool show_progress(size_t done, size_t total) override;
  void show_summary(const std::string &text, size_t done) override;
  void close_progress() override;
  void enable_buttons(bool enabled) override;
  bool wait_reading(bool progress) override;
  /// Destroys the window once the operation that it was closed during is over.
  void end_if_closed();

  UINT dpi_ = kolvex::ui::designed_dpi;
  HFONT font_ = nullptr;
  std::vector<int> label_widths_; // by control, 0 for those not labels
  HWND focused_ = nullptr;        // given back the focus when the window is activated
  HWND focused_before_run_ = nullptr;
  bool waiting_ = false;
  bool closed_while_reading_ = false;
  HCURSOR cursor_before_wait_ = nullptr;
  std::unique_ptr<TProgressForm> progress_;
  kolvex::RealDisk file_system_;
  kolvex::ui::WindowSession session_;
};
