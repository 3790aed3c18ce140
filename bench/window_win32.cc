// Chooses one list file in the Win32 window, until its list is painted, for
// measuring under Wine the memory that the list takes.
//
//   kolvex-bench-window.exe LIST.txt
//
// Prints "choose SECONDS"; status 1 when nothing was chosen.
#include "ui/win32/tform1.h"

#include "host/windows/wide.h"

#include <chrono>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    std::fputs("usage: kolvex-bench-window.exe LIST.txt\n", stderr);
    return 2;
  }
  TForm1 window;
  ShowWindow(window.Handle, SW_SHOW);
  UpdateWindow(window.Handle);
  const std::wstring list = argv[1];
  // The dialog's answer: the one file, whole, as the dialog fills its buffer.
  window.OpenDialog.set_runner([&](OPENFILENAMEW &dialog) {
    std::wmemcpy(dialog.lpstrFile, list.c_str(), list.size() + 1);
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  window.Button2Click();
  UpdateWindow(window.Lista); // the list as the user sees it
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("choose %.3f\n", took.count());
  return window.models().empty() ? 1 : 0;
}
