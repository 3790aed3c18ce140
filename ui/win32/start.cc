#include "ui/win32/start.h"

#include "host/windows/names.h"

#include <shellapi.h>

#include <utility>

namespace kolvex::ui::win32 {
namespace {

// The gathering of one session, and the window that receives the files.
constexpr wchar_t gathering_lock[] = L"Local\\Kolvex.Gathering";
constexpr wchar_t gatherer_class[] = L"KolvexGatherer";
// Marks a WM_COPYDATA that carries files: each ends in a NUL.
constexpr ULONG_PTR files_tag = 0x4B564746; // "KVGF"

constexpr UINT offer_message = WM_APP;
constexpr UINT_PTR quiet_timer = 1, retry_timer = 2;
constexpr UINT retry_ms = 100;

// Holds the lock that lets one copy at a time find or become the gatherer.
class Locked {
public:
  explicit Locked(HANDLE lock) : lock_(lock) {
    // A copy that ended while holding it leaves it abandoned, and free.
    WaitForSingleObject(lock_, INFINITE);
  }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
  ~Locked() { ReleaseMutex(lock_); }

private:
  HANDLE lock_;
};

// Hands `files` to the gatherer; false when it no longer gathers.
bool hand_over(HWND gatherer, const std::vector<std::wstring> &files) {
  std::wstring names;
  for (const std::wstring &file : files)
    names.append(file).push_back(L'\0');
  COPYDATASTRUCT data{files_tag, static_cast<DWORD>(names.size() * sizeof(wchar_t)), names.data()};
  DWORD_PTR taken = FALSE;
  if (!SendMessageTimeoutW(gatherer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG, 5000, &taken) ||
      !taken)
    return false;
  // The window that shows the files may come to the front, as this copy's would.
  DWORD owner = 0;
  GetWindowThreadProcessId(gatherer, &owner);
  AllowSetForegroundWindow(owner);
  return true;
}

} // namespace

StartRequest start_request(const wchar_t *command_line) {
  StartRequest request;
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(command_line, &count);
  if (!arguments)
    return request;
  int first = 1;
  if (count > 1 && arguments[1] == gather_option) {
    request.gather = true;
    ++first;
  }
  bool options = true;
  for (int i = first; i < count; ++i) {
    request.arguments.emplace_back(arguments[i]);
    // The first "--" ends the options, and names no file.
    if (options && request.arguments.back() == L"--") {
      options = false;
      continue;
    }
    if (*arguments[i])
      request.files.push_back(full_wide(arguments[i]));
  }
  LocalFree(arguments);
  return request;
}

std::unique_ptr<Gathering> Gathering::join(std::vector<std::wstring> files, DWORD quiet_ms) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, gathering_lock);
  std::unique_ptr<Gathering> gathering(new Gathering(lock, std::move(files), quiet_ms));
  if (!lock)
    return gathering; // alone, then
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = gatherer_class;
  RegisterClassExW(&window_class);

  // A gathering found here may end before it takes the files: then look again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    HWND found = nullptr;
    {
      Locked locked(lock);
      found = FindWindowExW(HWND_MESSAGE, nullptr, gatherer_class, nullptr);
      if (!found) {
        CreateWindowExW(0, gatherer_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                        window_class.hInstance, gathering.get());
        if (gathering->window_)
          SetTimer(gathering->window_, quiet_timer, quiet_ms, nullptr);
        return gathering;
      }
    }
    if (hand_over(found, gathering->files_))
      return nullptr;
  }
  return gathering;
}

Gathering::Gathering(HANDLE lock, std::vector<std::wstring> files, DWORD quiet_ms)
    : lock_(lock), files_(std::move(files)), quiet_ms_(quiet_ms) {}

Gathering::~Gathering() {
  close();
  if (lock_)
    CloseHandle(lock_);
}

void Gathering::show_with(Show show) {
  show_ = std::move(show);
  if (pending_)
    offer();
}

LRESULT CALLBACK Gathering::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto *gathering =
        static_cast<Gathering *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
    gathering->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(gathering));
  }
  auto *gathering = reinterpret_cast<Gathering *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!gathering)
    return DefWindowProcW(window, message, wparam, lparam);
  return gathering->handle(message, wparam, lparam);
}

LRESULT Gathering::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_COPYDATA: {
    const auto &data = *reinterpret_cast<const COPYDATASTRUCT *>(lparam);
    if (data.dwData != files_tag || data.cbData % sizeof(wchar_t) != 0)
      return FALSE;
    std::wstring_view names(static_cast<const wchar_t *>(data.lpData),
                            data.cbData / sizeof(wchar_t));
    for (size_t end; (end = names.find(L'\0')) != std::wstring_view::npos;
         names.remove_prefix(end + 1))
      files_.emplace_back(names.substr(0, end));
    pending_ = true;
    SetTimer(window_, quiet_timer, quiet_ms_, nullptr);
    // Shown once the sender is answered: the window may open a message box.
    PostMessageW(window_, offer_message, 0, 0);
    return TRUE;
  }
  case offer_message:
    offer();
    return 0;
  case WM_TIMER:
    KillTimer(window_, wparam);
    if (wparam == retry_timer)
      offer();
    else if (pending_) // not before the window has taken what came
      SetTimer(window_, quiet_timer, retry_ms, nullptr);
    else
      close();
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Gathering::offer() {
  if (!pending_ || !show_)
    return;
  pending_ = !show_(files_);
  if (pending_ && window_)
    SetTimer(window_, retry_timer, retry_ms, nullptr);
}

void Gathering::close() {
  if (!window_)
    return;
  Locked locked(lock_);
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(std::exchange(window_, nullptr));
}

} // namespace kolvex::ui::win32
