// Kolvex: writes one include file per 3D model from a text template.
#include "ui/win32/tform1.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  TForm1 Form1;
  ShowWindow(Form1.Handle, show);
  UpdateWindow(Form1.Handle);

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
