#include "host/windows/file_system.h"

#include "core/encoding.h"
#include "host/host.h"
#include "core/path.h"
#include "host/windows/names.h"
#include "host/windows/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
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

Win32FileSystem::Status failure(DWORD error) {
  auto code = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                  ? Win32FileSystem::Status::exists
              : error == ERROR_FILENAME_EXCED_RANGE ? Win32FileSystem::Status::too_long
                                                    : Win32FileSystem::Status::failed;
  return {code, system_error_text(static_cast<int>(error))};
}

HANDLE handle_of(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Which file in its folder a handle is. The file's number on its volume
// alone: the ids compared are of files in one folder, and asking the volume
// for its serial number costs Wine dozens of calls.
Win32FileSystem::FileId id_of(HANDLE file) {
  IO_STATUS_BLOCK io;
  FILE_INTERNAL_INFORMATION info;
  if (NtQueryInformationFile(file, &io, &info, sizeof info, FileInternalInformation) != 0)
    return {};
  return {0, static_cast<std::uint64_t>(info.IndexNumber.QuadPart)};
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

std::string Win32FileSystem::read(const std::string &path) {
  // "con.txt" would wait on the console, "nul.txt" read nothing.
  if (names_a_device(path))
    throw open_error(full_path(path), reserved_device_text(language()));
  // Others may read the list file while it is open, but not write it.
  ScopedHandle file(CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string bytes;
  LARGE_INTEGER size;
  if (file.valid() && GetFileSizeEx(file.get(), &size)) {
    if (static_cast<std::uint64_t>(size.QuadPart) > read_limit)
      throw open_error(full_path(path), system_error_text(static_cast<int>(ERROR_FILE_TOO_LARGE)));
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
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

Win32FileSystem::~Win32FileSystem() { let_go(); }

void Win32FileSystem::let_go() {
  if (looked_ != 0)
    CloseHandle(handle_of(std::exchange(looked_, 0)));
}

void Win32FileSystem::run_ends() { let_go(); }

Win32FileSystem::Status Win32FileSystem::look(const std::string &path, Look &found) {
  let_go();
  if (names_a_device(path))
    return {Status::failed, reserved_device_text(language())};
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
    found.kind = Look::missing;
    return {};
  }
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return failure(GetLastError());
  found.mode = basic.FileAttributes;
  if (standard.Directory) {
    found.kind = Look::folder;
    return {};
  }
  found.kind = Look::regular;
  found.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  // The file that the path leads to, through any links: its successor is
  // written beside it and renamed over it, so that a link stays a link.
  std::wstring final;
  if (DWORD error = final_path_of(file.get(), final)) {
    // Where the system cannot say (Wine for a long path), the path itself
    // serves, unless it is a link: that is refused, and nothing is written.
    if (is_link(path))
      return failure(error == ERROR_MORE_DATA ? ERROR_CANT_RESOLVE_FILENAME : error);
    looked_path_ = path;
    looked_ = reinterpret_cast<Handle>(file.release());
    return {};
  }
  found.target = from_wide(final);
  found.name_at = system_name_at(found.target, Rules{Style::windows, {}});
  looked_path_ = found.target;
  looked_ = reinterpret_cast<Handle>(file.release());
  return {};
}

Win32FileSystem::Status Win32FileSystem::create(const std::string &path, const Look *like,
                                                Handle &file, FileId &id) {
  let_go();
  if (names_a_device(path))
    return {Status::failed, reserved_device_text(language())};
  if (too_long(path))
    return failure(ERROR_FILENAME_EXCED_RANGE);
  // A successor has the attributes of the file it replaces from the start.
  const DWORD attributes = like ? like->mode & carried_attributes : 0;
  // Shared with nobody while it is open: no other run can open or delete it.
  HANDLE created =
      CreateFileW(system_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                  attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE)
    return failure(GetLastError());
  file = reinterpret_cast<Handle>(created);
  // A temporary may have to be removed by its name after it is closed; an
  // include file just made is removed through its handle (discard), or not
  // at all: closing a handle on Windows never reports a failed write.
  id = like ? id_of(created) : FileId{};
  return {};
}

Win32FileSystem::Status Win32FileSystem::open_in_place(const std::string &path, Handle &file) {
  let_go();
  if (names_a_device(path))
    return {Status::failed, reserved_device_text(language())};
  HANDLE opened = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return failure(GetLastError());
  file = reinterpret_cast<Handle>(opened);
  return {};
}

Win32FileSystem::Status Win32FileSystem::write_all(Handle file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(handle_of(file), bytes.data(), chunk, &done, nullptr) || done == 0)
      return failure(GetLastError());
    bytes.remove_prefix(done);
  }
  return {};
}

Win32FileSystem::Status Win32FileSystem::close(Handle file) {
  if (!CloseHandle(handle_of(file)))
    return failure(GetLastError());
  return {};
}

bool Win32FileSystem::holds(const std::string &path, std::string_view bytes) {
  if (looked_ != 0 && path == looked_path_) {
    bool same = holds_exactly(handle_of(looked_), bytes);
    let_go();
    return same;
  }
  ScopedHandle old(CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return old.valid() && holds_exactly(old.get(), bytes);
}

// The attributes were given at creation.
Win32FileSystem::Status Win32FileSystem::carry_over(Handle, const Look &) { return {}; }

Win32FileSystem::Status Win32FileSystem::lock(const std::string &, Handle file, FileId &,
                                              Handle &lock) {
  // A second handle keeps the temporary open, and so undeletable by others,
  // after the written one is closed, until it is renamed through it.
  HANDLE process = GetCurrentProcess();
  HANDLE held;
  if (!DuplicateHandle(process, handle_of(file), process, &held, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return failure(GetLastError());
  lock = reinterpret_cast<Handle>(held);
  return {};
}

void Win32FileSystem::unlock(Handle lock) { CloseHandle(handle_of(lock)); }

Win32FileSystem::Status Win32FileSystem::rename_over(const std::string &, Handle lock,
                                                     const std::string &to) {
  let_go();
  const std::wstring full = system_path(to);
  const size_t length = full.size();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(WCHAR));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
  full.copy(info->FileName, length);
  info->FileName[length] = L'\0';
  // Another program may hold the old file open for a moment, as a second run
  // does while it writes the same file: wait for it a little.
  for (int attempt = 0;; ++attempt) {
    if (SetFileInformationByHandle(handle_of(lock), FileRenameInfo, info,
                                   static_cast<DWORD>(buffer.size())))
      return {};
    DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 20)
      return failure(error);
    Sleep(50);
  }
}

void Win32FileSystem::remove(const std::string &path, const FileId &id) {
  if (id == FileId{})
    return;
  ScopedHandle file(CreateFileW(system_path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || !(id_of(file.get()) == id))
    return;
  FILE_DISPOSITION_INFO gone{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof gone);
}

void Win32FileSystem::discard(const std::string &, Handle file, const FileId &) {
  FILE_DISPOSITION_INFO gone{TRUE};
  SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(handle_of(file));
}

// A temporary that a live run writes is open without sharing: deleting it
// fails while that run holds it.
void Win32FileSystem::remove_leftover(const std::string &path) {
  DeleteFileW(system_path(path).c_str());
}

void Win32FileSystem::list(const std::string &folder,
                           const std::function<void(std::string_view name)> &each) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(system_path(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do
    each(from_wide(found.cFileName));
  while (FindNextFileW(search, &found));
  FindClose(search);
}

std::uint64_t Win32FileSystem::process_id() { return GetCurrentProcessId(); }

std::string Win32FileSystem::full_path(std::string_view path) { return shown_path(path); }

std::string argument_path(const std::string &argument) {
  return Win32FileSystem().full_path(argument);
}

} // namespace kolvex
