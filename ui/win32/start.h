// How kolvex.exe starts: the files on its command line, and the gathering of
// the files of the copies that Explorer starts for a selection, one a file,
// into one window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::ui::win32 {

/// The command-line option that asks a start to gather; Explorer's verbs pass it.
inline constexpr std::wstring_view gather_option = L"--gather";

/// What a start was asked for.
struct StartRequest {
  /// The arguments as typed, empty ones and a "--" that ends the options too.
  std::vector<std::wstring> arguments;
  /// The files, each made full against the current folder as the program
  /// starts: the arguments but the first "--".
  std::vector<std::wstring> files;
  /// Whether the files of copies started at about the same time go into one window.
  bool gather = false;
};

/// The request of a command line (as GetCommandLineW gives it), the program's
/// own name first. A first argument "--gather" asks to gather; the others are
/// files, in their order; made full, but for empty ones.
///   L"kolvex.exe a.t3d"             (in C:\m) => {{L"a.t3d"}, {L"C:\m\a.t3d"}, false}
///   L"kolvex.exe --gather C:\a.t3d"           => {{L"C:\a.t3d"}, {L"C:\a.t3d"}, true}
///   L"kolvex.exe -- -a.t3d"         (in C:\m) => {{L"--", L"-a.t3d"}, {L"C:\m\-a.t3d"}, false}
///   L"kolvex.exe"                             => {{}, {}, false}
StartRequest start_request(const wchar_t *command_line);

/// The gathering of the files of the copies of the program that ask to
/// gather at about the same time, as Explorer starts one copy for each file
/// of a selection: the first copy shows its window at once, and the files of
/// the others join it as they come, until none has come for `quiet_ms`. A
/// copy that comes after that starts a gathering of its own.
class Gathering {
public:
  /// Takes all the files gathered so far, the first copy's first; false when
  /// the window cannot take them now: they are offered again a moment later.
  using Show = std::function<bool(const std::vector<std::wstring> &files)>;

  /// Hands `files` to the gathering under way, and gives null; or, when none
  /// is under way, starts one with them, in this copy.
  static std::unique_ptr<Gathering> join(std::vector<std::wstring> files, DWORD quiet_ms = 3000);

  Gathering(const Gathering &) = delete;
  Gathering &operator=(const Gathering &) = delete;
  ~Gathering();

  /// From now on, files that join go to `show`, through the thread's messages.
  void show_with(Show show);
  /// Whether copies may still join.
  bool open() const { return window_ != nullptr; }

private:
  Gathering(HANDLE lock, std::vector<std::wstring> files, DWORD quiet_ms);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void offer();
  void close();

  HANDLE lock_;
  HWND window_ = nullptr;
  std::vector<std::wstring> files_;
  DWORD quiet_ms_;
  Show show_;
  bool pending_ = false; // files came that the window has not taken
};

} // namespace kolvex::ui::win32
