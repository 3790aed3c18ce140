#include "core/host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kolvex {
namespace {

// Closes a handle when it leaves scope, keeping the last error as it was.
class Handle {
public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() {
    if (valid()) {
      DWORD saved = GetLastError();
      CloseHandle(handle_);
      SetLastError(saved);
    }
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now: a failing close can be the first news of a full disk.
  bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
  HANDLE handle_;
};

[[noreturn]] void throw_create_error(FileSystem &fs, const std::string &path, DWORD error) {
  throw create_error(fs.full_path(path), system_error_text(static_cast<int>(error)));
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data(), chunk, &done, nullptr) || done == 0)
      return false;
    bytes.remove_prefix(done);
  }
  return true;
}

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

// Fills a file that was just created; deletes it again when that fails.
void fill_new_file(Handle &file, const std::string &created, std::string_view bytes) {
  if (!write_all(file.get(), bytes) || !file.close()) {
    file.close();
    DeleteFileA(created.c_str());
    throw stream_write_error();
  }
}

// Creates `file` only if nothing of that name exists, shared with nobody
// while it is written, and fills it; false, with the last error set, when it
// cannot be created.
bool create_new_file(const std::string &file, std::string_view bytes) {
  Handle created(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created.valid())
    return false;
  fill_new_file(created, file, bytes);
  return true;
}

std::string folder_of(const std::string &full_path) {
  size_t end = full_path.find_last_of("\\/");
  return end == std::string::npos ? "." : full_path.substr(0, end + 1);
}

} // namespace

LeadBytes host_lead_bytes() {
  LeadBytes lead;
  for (unsigned c = 0x80; c <= 0xFF; ++c)
    if (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)))
      lead.set(c);
  return lead;
}

std::string system_error_text(int error) {
  char *text = nullptr;
  DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string result = size > 0 ? trim_system_text(std::string_view(text, size)) : "";
  LocalFree(text);
  return result;
}

std::string RealFileSystem::read(const std::string &path) {
  // Others may read the list file while it is open, but not write it.
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string bytes;
  LARGE_INTEGER size;
  if (file.valid() && GetFileSizeEx(file.get(), &size)) {
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
        break;
      if (got == 0)
        return bytes;
      bytes.append(buffer, got);
    }
  }
  DWORD error = GetLastError();
  throw open_error(full_path(path), system_error_text(static_cast<int>(error)));
}

void RealFileSystem::write(const std::string &path, std::string_view bytes) {
  // One exclusive create, no look first, while the files met are new.
  if (!last_existed_) {
    if (create_new_file(path, bytes))
      return;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      throw_create_error(*this, path, error);
  }
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    last_existed_ = false;
    if (!create_new_file(path, bytes))
      throw_create_error(*this, path, GetLastError());
    return;
  }
  last_existed_ = true;

  {
    Handle old(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!old.valid())
      throw_create_error(*this, path, GetLastError());
    LARGE_INTEGER size;
    if (GetFileSizeEx(old.get(), &size) && static_cast<size_t>(size.QuadPart) == bytes.size() &&
        holds_exactly(old.get(), bytes))
      return;
  }

  // Write the successor beside the file, then move it into place, so the old
  // file stays whole until the new one is.
  std::string target = full_path(path);
  char temporary[MAX_PATH + 1];
  if (!GetTempFileNameA(folder_of(target).c_str(), "kvx", 0, temporary))
    throw_create_error(*this, path, GetLastError());
  Handle fresh(CreateFileA(temporary, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!fresh.valid()) {
    DWORD failure = GetLastError();
    DeleteFileA(temporary);
    throw_create_error(*this, path, failure);
  }
  fill_new_file(fresh, temporary, bytes);
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(temporary,
                       attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  if (!MoveFileExA(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD failure = GetLastError();
    DeleteFileA(temporary);
    throw_create_error(*this, path, failure);
  }
}

std::string RealFileSystem::full_path(std::string_view path) {
  std::string input(path);
  std::string full(MAX_PATH, '\0');
  for (;;) {
    DWORD size =
        GetFullPathNameA(input.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0)
      return input;
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);
  }
}

} // namespace kolvex
