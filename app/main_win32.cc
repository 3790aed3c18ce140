// Kolvex: writes one include file per 3D model from a text template.
#include "core/arguments.h"
#include "core/encoding.h"
#include "host/host.h"
#include "host/windows/wide.h"
#include "ui/program.h"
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

// Gives the text that --help or --version asked for where the user sees it:
// to standard output where it is redirected, else to the console the program
// was started from, else, started from Explorer, in a message box. 0, or 1
// when the output could not take it.
int tell(const std::string &text) {
  std::string lines;
  for (char c : text)
    lines += c == '\n' ? "\r\n" : std::string(1, c);
  const std::wstring wide = kolvex::to_wide(lines);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    // A file or a pipe gets the ANSI code page, as from kolvex-cli.exe.
    const std::string bytes = kolvex::to_code_page(wide, GetACP());
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    return WriteFile(out, bytes.data(), size, &written, nullptr) && written == size ? 0 : 1;
  }
  // Wine gives a window program the console of the program that started it
  // already; Windows does once it is asked.
  const bool attached = AttachConsole(ATTACH_PARENT_PROCESS);
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    MessageBoxW(nullptr, wide.c_str(), L"Kolvex", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  DWORD written = 0;
  const BOOL done =
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  CloseHandle(console);
  if (attached)
    FreeConsole();
  return done ? 0 : 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  using kolvex::ui::win32::Gathering;
  kolvex::use_own_texts();
  kolvex::ui::win32::StartRequest start = kolvex::ui::win32::start_request(GetCommandLineW());
  const std::vector<std::string> typed = names_of(start.arguments);
  if (kolvex::ui::Asked asked = kolvex::ui::asked_by(typed); asked != kolvex::ui::Asked::window)
    return tell(kolvex::ui::asked_text(asked));
  const std::vector<std::string> arguments = kolvex::ui::files_named(typed);

  // A start with an argument that names no file gathers nothing: its own
  // window reports it. A folder, as Explorer's folder entry gives it, names
  // its models.
  const kolvex::Rules rules = kolvex::host_rules();
  std::unique_ptr<Gathering> gathering;
  if (start.gather && !arguments.empty() && !kolvex::first_naming_no_file(arguments, rules, true)) {
    // Made full, before any dialog moves the current folder.
    gathering = Gathering::join(start.files);
    if (!gathering)
      return 0; // the window of the copy that gathers shows them
  }

  TForm1 Form1;
  ShowWindow(Form1.Handle, show);
  UpdateWindow(Form1.Handle);
  if (gathering) {
    Form1.open(names_of(start.files));
    gathering->show_with([&Form1](const std::vector<std::wstring> &files) {
      return !Form1.Handle || Form1.open(names_of(files));
    });
  } else {
    // Taken against the current folder, which no dialog has moved yet.
    Form1.start(arguments);
  }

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
