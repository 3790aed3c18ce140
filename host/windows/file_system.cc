#include "host/windows/file_system.h"

#include "core/encoding.h"
#include "core/path.h"
#include "host/host.h"
#include "host/windows/names.h"
#include "host/windows/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kolvex {
namespace {

// Closes a handle when it leaves scope, keeping the last error as it was.
class ScopedHandle {
public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle &) = delete;
  ScopedHandle &operator=(const ScopedHandle &) = delete;
  ~ScopedHandle() {
    if (valid()) {
      DWORD saved = GetLastError();
      CloseHandle(handle_);
      SetLastError(saved);
    }
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now: a failing close can be the first news of a full disk.
  bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
  HANDLE handle_;
};

// Whether the rest of the file is exactly `bytes`.
bool holds_exactly(HANDLE file, std::string_view bytes) {
  char buffer[16384];
  for (;;) {
    // Asking for one byte more than expected shows the end of the file.
    DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, bytes.size() + 1));
    DWORD got = 0;
    if (!ReadFile(file, buffer, wanted, &got, nullptr) || got > bytes.size() ||
        std::memcmp(buffer, bytes.data(), got) != 0)
      return false;
    if (got == 0)
      return bytes.empty();
    bytes.remove_prefix(got);
  }
}

// Whether a path is longer than any the system holds, made full: Wine would
// cut its length to 16 bits, and so create another file.
bool too_long(const std::string &path) { return system_path(path).size() > 32767; }

Status failure(DWORD error) {
  auto code = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Status::exists
              : error == ERROR_FILENAME_EXCED_RANGE                       ? Status::too_long
                                                                          : Status::failed;
  return {code, system_error_text(static_cast<int>(error))};
}

// The path of an open file once every link is followed, with the "\\?\"
// prefix: 0, or the error.
DWORD final_path_of(HANDLE file, std::wstring &path) {
  path.resize(MAX_PATH);
  for (;;) {
    DWORD size = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                           VOLUME_NAME_DOS);
    if (size > 0 && size < path.size()) {
      path.resize(size);
      return 0;
    }
    // Windows says how much room it needs. Wine fails with ERROR_MORE_DATA
    // instead, and always past MAX_PATH: a path is never longer than this.
    if (size == 0 && (GetLastError() != ERROR_MORE_DATA || path.size() > 32768))
      return GetLastError();
    path.resize(size > 0 ? size : path.size() * 2);
  }
}

// Whether the path's last name is a symbolic link or another reparse point.
bool is_link(const std::string &path) {
  ScopedHandle self(
      CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_BASIC_INFO basic;
  return !self.valid() ||
         !GetFileInformationByHandleEx(self.get(), FileBasicInfo, &basic, sizeof basic) ||
         (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The attributes that a successor takes over from the file it replaces.
constexpr DWORD carried_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

LeadBytes host_lead_bytes() {
  LeadBytes lead;
  for (unsigned c = 0x80; c <= 0xFF; ++c)
    if (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)))
      lead.set(c);
  return lead;
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` matches `pattern`, as Windows compares names: ASCII letters
// in either case. The system's own search also matches short 8.3 names,
// which users never see; this weeds those out.
bool matches(std::string_view pattern, std::string_view name) {
  // Names are UTF-8: "?" takes one character, and "*" stops between characters.
  auto is_continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (pattern.empty())
    return name.empty();
  if (pattern.front() == '*')
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if ((skip == name.size() || !is_continuation(name[skip])) &&
          matches(pattern.substr(1), name.substr(skip)))
        return true;
  if (!name.empty() && pattern.front() == '?') {
    size_t length = 1;
    while (length < name.size() && is_continuation(name[length]))
      ++length;
    return matches(pattern.substr(1), name.substr(length));
  }
  return !name.empty() && folded(pattern.front()) == folded(name.front()) &&
         matches(pattern.substr(1), name.substr(1));
}

// Sorts names in the byte order of their code page's form, as before names
// were UTF-8; a name that the code page cannot hold sorts by its UTF-8.
void sort_in_code_page_order(std::vector<std::string> &names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (std::string &name : names)
    keyed.emplace_back(host_code_page()->from_utf8(name).value_or(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  names.clear();
  for (auto &[key, name] : keyed)
    names.push_back(std::move(name));
}

} // namespace

std::vector<std::string> expand_wildcards(const std::string &argument) {
  size_t name_at = system_name_at(argument, Rules{Style::windows, {}});
  std::string_view pattern = std::string_view(argument).substr(name_at);
  if (pattern.find_first_of("*?") == std::string_view::npos)
    return {argument};
  std::vector<std::string> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(system_path(argument).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = from_wide(found.cFileName);
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && matches(pattern, name))
        files.push_back(argument.substr(0, name_at) + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (files.empty())
    return {argument};
  sort_in_code_page_order(files);
  return files;
}

std::string system_error_text(int error) {
  wchar_t *text = nullptr;
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string result = size > 0 ? trim_system_text(from_wide(std::wstring_view(text, size))) : "";
  LocalFree(text);
  return result;
}

std::string read_standard_input() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) // the writer is done
        return bytes;
      throw open_error("standard input", system_error_text(static_cast<int>(error)));
    }
    if (got == 0)
      return bytes;
    if (bytes.size() + got > read_limit)
      throw open_error("standard input", system_error_text(static_cast<int>(ERROR_FILE_TOO_LARGE)));
    bytes.append(buffer, got);
  }
}

namespace {

// How long a read waits at a time before it looks whether it was cancelled.
constexpr DWORD cancel_check_ms = 20;

// Reads the next bytes of `file`, opened for overlapped reads, at `offset`
// into `buffer`: their count, 0 at the end. A read that waits (a pipe whose
// writer stays, a slow medium) is waited for a moment at a time; a cancel
// takes it back and throws. False, with the error set, when it fails.
bool read_some(HANDLE file, HANDLE event, std::uint64_t offset, char *buffer, DWORD size,
               const Cancel &cancel, DWORD &got) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  overlapped.hEvent = event;
  got = 0;
  if (!ReadFile(file, buffer, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
    return GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE;
  while (WaitForSingleObject(event, cancel_check_ms) == WAIT_TIMEOUT) {
    if (cancel.requested()) {
      CancelIoEx(file, &overlapped);
      GetOverlappedResult(file, &overlapped, &got, TRUE); // the buffer is free again
      throw Cancelled();
    }
  }
  if (GetOverlappedResult(file, &overlapped, &got, FALSE))
    return true;
  // The end of a file, or of a pipe whose writer is done.
  return GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE;
}

} // namespace

std::string WindowsDisk::read(const std::string &path, const Cancel &cancel) {
  // "con.txt" would wait on the console, "nul.txt" read nothing.
  if (names_a_device(path))
    throw open_error(full_path(path), reserved_device_text(language()));
  // Others may read the list file while it is open, but not write it. Read
  // overlapped, so that a cancel can stop a read that waits.
  ScopedHandle file(CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                nullptr));
  HANDLE made = file.valid() ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  ScopedHandle event(made ? made : INVALID_HANDLE_VALUE);
  std::string bytes;
  LARGE_INTEGER size;
  if (file.valid() && event.valid()) {
    // A pipe has no size.
    if (GetFileSizeEx(file.get(), &size)) {
      if (static_cast<std::uint64_t>(size.QuadPart) > read_limit)
        throw open_error(full_path(path),
                         system_error_text(static_cast<int>(ERROR_FILE_TOO_LARGE)));
      bytes.reserve(static_cast<size_t>(size.QuadPart));
    }
    char buffer[65536];
    for (;;) {
      if (cancel.requested())
        throw Cancelled();
      DWORD got = 0;
      if (!read_some(file.get(), event.get(), bytes.size(), buffer, sizeof buffer, cancel, got))
        break;
      if (got == 0)
        return bytes;
      if (bytes.size() + got > read_limit) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        break;
      }
      bytes.append(buffer, got);
    }
  }
  DWORD error = GetLastError();
  throw open_error(full_path(path), system_error_text(static_cast<int>(error)));
}

namespace {

// Writes all of `bytes` to `file`.
Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data(), chunk, &done, nullptr) || done == 0)
      return failure(GetLastError());
    bytes.remove_prefix(done);
  }
  return {};
}

// Removes the file that `file`, open with DELETE access, is, and closes it.
void discard(HANDLE file) {
  FILE_DISPOSITION_INFO gone{TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(file);
}

// What a look opened: the regular file it found, for reading, so that
// whether it holds the bytes already is read without a second open. It is
// let go before anything is made beside the file or renamed over it.
struct Looked final : Found::Held {
  explicit Looked(HANDLE opened) : file(opened) {}
  Looked(const Looked &) = delete;
  Looked &operator=(const Looked &) = delete;
  ~Looked() override { let_go(); }
  void let_go() const {
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE));
  }
  mutable HANDLE file;
};

void let_go(const Found &found) {
  if (const auto *looked = dynamic_cast<const Looked *>(found.held.get()))
    looked->let_go();
}

// Bytes going to an open handle: a new file, shared with nobody while it is
// open and removed again through its handle unless finished, or a device
// written in place, which is only closed. Closing a handle on Windows never
// reports a failed write, so a finished file is never removed by name.
class Opened final : public Output {
public:
  enum Unfinished { removed, closed };
  Opened(HANDLE file, Unfinished unfinished) : file_(file), unfinished_(unfinished) {}
  Opened(const Opened &) = delete;
  Opened &operator=(const Opened &) = delete;
  ~Opened() override {
    if (file_ == INVALID_HANDLE_VALUE)
      return;
    if (unfinished_ == removed)
      discard(file_);
    else
      CloseHandle(file_);
  }
  Status write(std::string_view bytes) override { return write_all(file_, bytes); }
  Status finish() override {
    if (!CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)))
      return failure(GetLastError());
    return {};
  }

private:
  HANDLE file_;
  Unfinished unfinished_;
};

// A temporary beside the file it replaces, shared with nobody while it is
// open, so that no other run can open or delete it. A second handle keeps
// it so after the written one is closed, until it is renamed through it;
// every way out but the rename removes it through that handle.
class Temporary final : public Successor {
public:
  Temporary(HANDLE file, std::string target) : file_(file), target_(std::move(target)) {}
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;
  ~Temporary() override {
    if (file_ != INVALID_HANDLE_VALUE && held_ != INVALID_HANDLE_VALUE)
      CloseHandle(file_);
    HANDLE open = held_ != INVALID_HANDLE_VALUE ? held_ : file_;
    if (open != INVALID_HANDLE_VALUE)
      discard(open);
  }

  // The attributes were given at its making.
  Status hold() override {
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, file_, process, &held_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      held_ = INVALID_HANDLE_VALUE;
      return failure(GetLastError());
    }
    return {};
  }

  Status write(std::string_view bytes) override { return write_all(file_, bytes); }
  Status finish() override {
    if (!CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)))
      return failure(GetLastError());
    return {};
  }
  Status commit() override {
    const std::wstring full = system_path(target_);
    const size_t length = full.size();
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(WCHAR));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    full.copy(info->FileName, length);
    info->FileName[length] = L'\0';
    // Another program may hold the old file open for a moment, as a second
    // run does while it writes the same file: wait for it a little.
    for (int attempt = 0;; ++attempt) {
      if (SetFileInformationByHandle(held_, FileRenameInfo, info,
                                     static_cast<DWORD>(buffer.size()))) {
        CloseHandle(std::exchange(held_, INVALID_HANDLE_VALUE));
        return {};
      }
      DWORD error = GetLastError();
      if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 20)
        return failure(error);
      Sleep(50);
    }
  }

private:
  HANDLE file_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::string target_;
};

class WindowsRun final : public DiskRun {
public:
  explicit WindowsRun(WindowsDisk &disk) : DiskRun(disk, GetCurrentProcessId()) {}

  Status look(const std::string &path, Found &found, bool to_read) override;
  bool holds(Found &found, std::string_view bytes) override;
  Status create_new(const std::string &path, std::unique_ptr<Output> &file) override;
  Status open_in_place(const Found &found, std::unique_ptr<Output> &file) override;
  Status successor(const Found &found, std::string_view name,
                   std::unique_ptr<Successor> &file) override;
  void list(const Found &found, const std::function<void(std::string_view name)> &each) override;
  void remove_leftover(const Found &found, std::string_view name) override;

private:
  Status refused() { return {Status::failed, reserved_device_text(disk.language())}; }
};

// Every file is opened to look, whether or not it is read: one open tells
// what a look by name would, and where it leads through links.
Status WindowsRun::look(const std::string &path, Found &found, bool) {
  if (names_a_device(path))
    return refused();
  found.target = path;
  found.name_at = system_name_at(path, Rules{Style::windows, {}});
  // Opened as a program opens it, through a symbolic link, and for reading:
  // whether it holds the bytes already is read through this handle.
  const std::wstring system = system_path(path);
  auto open = [&](DWORD access) {
    return CreateFileW(system.c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE opened = open(GENERIC_READ);
  // A file that may not be read, or that another program holds, may still be
  // replaced: its attributes alone are asked for then, and holds() says no.
  if (opened == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION))
    opened = open(FILE_READ_ATTRIBUTES);
  ScopedHandle file(opened);
  if (!file.valid()) {
    DWORD error = GetLastError();
    // A link to a file that is not there yet is missing too: creating it
    // then fails on the link, and so nothing is written.
    if (error != ERROR_FILE_NOT_FOUND)
      return failure(error);
    found.kind = Found::missing;
    return {};
  }
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return failure(GetLastError());
  found.mode = basic.FileAttributes;
  if (standard.Directory) {
    found.kind = Found::folder;
    return {};
  }
  found.kind = Found::regular;
  found.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  // The file that the path leads to, through any links: its successor is
  // written beside it and renamed over it, so that a link stays a link.
  std::wstring final;
  if (DWORD error = final_path_of(file.get(), final)) {
    // Where the system cannot say (Wine for a long path), the path itself
    // serves, unless it is a link: that is refused, and nothing is written.
    if (is_link(path))
      return failure(error == ERROR_MORE_DATA ? ERROR_CANT_RESOLVE_FILENAME : error);
  } else {
    found.target = from_wide(final);
    found.name_at = system_name_at(found.target, Rules{Style::windows, {}});
  }
  found.held = std::make_shared<Looked>(file.release());
  return {};
}

bool WindowsRun::holds(Found &found, std::string_view bytes) {
  if (const auto *looked = dynamic_cast<const Looked *>(found.held.get());
      looked && looked->file != INVALID_HANDLE_VALUE) {
    bool same = holds_exactly(looked->file, bytes);
    looked->let_go();
    return same;
  }
  ScopedHandle old(CreateFileW(system_path(found.target).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return old.valid() && holds_exactly(old.get(), bytes);
}

Status WindowsRun::create_new(const std::string &path, std::unique_ptr<Output> &file) {
  if (names_a_device(path))
    return refused();
  if (too_long(path))
    return failure(ERROR_FILENAME_EXCED_RANGE);
  HANDLE created = CreateFileW(system_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE)
    return failure(GetLastError());
  file = std::make_unique<Opened>(created, Opened::removed);
  return {};
}

Status WindowsRun::open_in_place(const Found &found, std::unique_ptr<Output> &file) {
  let_go(found);
  if (names_a_device(found.target))
    return refused();
  HANDLE opened = CreateFileW(system_path(found.target).c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return failure(GetLastError());
  file = std::make_unique<Opened>(opened, Opened::closed);
  return {};
}

Status WindowsRun::successor(const Found &found, std::string_view name,
                             std::unique_ptr<Successor> &file) {
  let_go(found);
  const std::string path = found.target.substr(0, found.name_at) + std::string(name);
  if (names_a_device(path))
    return refused();
  if (too_long(path))
    return failure(ERROR_FILENAME_EXCED_RANGE);
  // A successor has the attributes of the file it replaces from the start.
  const DWORD attributes = found.mode & carried_attributes;
  HANDLE created =
      CreateFileW(system_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                  attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE)
    return failure(GetLastError());
  file = std::make_unique<Temporary>(created, found.target);
  return {};
}

void WindowsRun::list(const Found &found, const std::function<void(std::string_view name)> &each) {
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileW(system_path(found.target.substr(0, found.name_at) + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do
    each(from_wide(entry.cFileName));
  while (FindNextFileW(search, &entry));
  FindClose(search);
}

// A temporary that a live run writes is open without sharing: deleting it
// fails while that run holds it.
void WindowsRun::remove_leftover(const Found &found, std::string_view name) {
  DeleteFileW(system_path(found.target.substr(0, found.name_at) + std::string(name)).c_str());
}

} // namespace

std::unique_ptr<DiskRun> WindowsDisk::run() { return std::make_unique<WindowsRun>(*this); }

size_t WindowsDisk::writers(const std::string &path) {
  const std::wstring folder =
      system_path(path.substr(0, system_name_at(path, Rules{Style::windows, {}})) + ".");
  std::wstring root(folder.size() + 1, L'\0');
  wchar_t kind[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size())) ||
      !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, kind,
                             MAX_PATH + 1) ||
      std::wstring_view(kind) != L"NTFS")
    return 1;
  return writers_by_processors();
}

std::string WindowsDisk::full_path(std::string_view path) { return shown_path(path); }

std::string argument_path(const std::string &argument) { return WindowsDisk().full_path(argument); }

} // namespace kolvex
