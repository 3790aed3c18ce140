// The folders of Windows as a walk reads them, through the wide calls.
#include "host/host.h"
#include "host/windows/names.h"
#include "host/windows/wide.h"

#include <memory>
#include <windows.h>

namespace kolvex {
namespace {

// A folder being read: its search, started when it is opened.
struct Search {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found{};
  bool empty = false;
  std::string path;
};

// Reads each folder with FindFirstFileExW, fetching many names at a time.
// The system has no handle to open a folder below another by: each is
// opened by its full path.
class WindowsFolderReader final : public FolderReader {
public:
  bool open(Handle, const std::string &, const std::string &path, Handle &folder,
            std::string &failure) override {
    auto search = std::make_unique<Search>();
    search->path = path;
    std::wstring pattern = system_path(path);
    if (!pattern.empty() && pattern.back() != L'\\')
      pattern += L'\\';
    pattern += L'*';
    search->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &search->found,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search->find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // The root of a drive without a file has nothing to find.
      if (error != ERROR_FILE_NOT_FOUND) {
        failure = system_error_text(static_cast<int>(error));
        return false;
      }
      search->empty = true;
    }
    folder = reinterpret_cast<Handle>(search.release());
    return true;
  }

  bool read(Handle folder, FolderContents &contents, std::string &failure) override {
    Search &search = *reinterpret_cast<Search *>(folder);
    if (search.empty)
      return true;
    do {
      const WIN32_FIND_DATAW &found = search.found;
      const std::wstring_view name = found.cFileName;
      const DWORD attributes = found.dwFileAttributes;
      if (name == L"." || name == L".." || (attributes & FILE_ATTRIBUTE_HIDDEN))
        continue;
      const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!link) // a junction or a link to a folder is not followed
          contents.add_folder(from_wide(name));
        continue;
      }
      std::string model = from_wide(name);
      if (!is_model_name(model))
        continue;
      // A link to a file is a model; one that leads nowhere is no file.
      if (link) {
        std::string path = search.path;
        if (path.back() != '\\' && path.back() != '/')
          path += '\\';
        if (!is_existing_file(path + model))
          continue;
      }
      contents.add_model(model);
    } while (FindNextFileW(search.find, &search.found));
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES)
      return true;
    failure = system_error_text(static_cast<int>(error));
    return false;
  }

  void close(Handle folder) override {
    auto *search = reinterpret_cast<Search *>(folder);
    if (search->find != INVALID_HANDLE_VALUE)
      FindClose(search->find);
    delete search;
  }
};

} // namespace

bool is_existing_folder(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FolderSearch folder_search(Disk &fs, const Cancel &cancel) {
  return {
      is_existing_folder,
      [&fs, &cancel](const std::string &folder, const std::function<void(std::string_view)> &each) {
        WindowsFolderReader reader;
        return walk_models(reader, folder, fs.full_path(folder), native_style, cancel, each);
      },
  };
}

} // namespace kolvex
