// Kolvex: writes one include file per 3D model from a text template.
#include "core/win32/wide.h"
#include "ui/win32/start.h"
#include "ui/win32/tform1.h"

#include <windows.h>

#include <memory>

namespace {

std::vector<std::string> names_of(const std::vector<std::wstring> &files) {
  std::vector<std::string> names;
  for (const std::wstring &file : files)
    names.push_back(kolvex::from_wide(file));
  return names;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  using kolvex::ui::win32::Gathering;
  // Made full now, before any dialog moves the current folder.
  kolvex::ui::win32::StartRequest start = kolvex::ui::win32::start_request(GetCommandLineW());
  std::unique_ptr<Gathering> gathering;
  if (start.gather && !start.files.empty()) {
    gathering = Gathering::join(start.files);
    if (!gathering)
      return 0; // the window of the copy that gathers shows them
  }

  TForm1 Form1;
  ShowWindow(Form1.Handle, show);
  UpdateWindow(Form1.Handle);
  if (!start.files.empty())
    Form1.open(names_of(start.files));
  if (gathering)
    gathering->show_with([&Form1](const std::vector<std::wstring> &files) {
      return !Form1.Handle || Form1.open(names_of(files));
    });

  // The program ends with its window.
  MSG message;
  while (Form1.Handle) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0)
      return got == 0 ? static_cast<int>(message.wParam) : 1;
    Form1.handle_message(message);
  }
  return 0;
}
