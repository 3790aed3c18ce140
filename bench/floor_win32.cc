// kolvex-bench-floor.exe: writes the same include files as kolvex-cli.exe for
// a list file with the fewest calls a Windows program needs, and no care for
// the old files: the floor that bench/run-wine measures kolvex-cli.exe against.
//
//   kolvex-bench-floor.exe create  LIST.txt   CreateFileW(CREATE_ALWAYS), WriteFile, CloseHandle
//   kolvex-bench-floor.exe replace LIST.txt   the same into a temporary, then
//                                             MoveFileExW(MOVEFILE_REPLACE_EXISTING)
//
// On a folder that holds the include files already, "create" rewrites them.
#include "core/encoding.h"
#include "core/generate.h"
#include "host/host.h"
#include "host/windows/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char *what, const std::wstring &path) {
  std::fprintf(stderr, "kolvex-bench-floor: %s %ls: error %lu\n", what, path.c_str(),
               GetLastError());
  std::exit(1);
}

void write_file(const std::wstring &path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    fail("CreateFileW", path);
  DWORD done = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
      done != bytes.size())
    fail("WriteFile", path);
  if (!CloseHandle(file))
    fail("CloseHandle", path);
}

} // namespace

int main(int argc, char **argv) {
  std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "create" && mode != "replace") {
    std::fprintf(stderr, "usage: kolvex-bench-floor.exe create|replace LIST.txt\n");
    return 2;
  }
  const std::string list = argv[2];
  const kolvex::Rules rules = kolvex::host_rules();
  std::string bytes_of_list;
  try {
    kolvex::RealDisk fs;
    bytes_of_list = fs.read(list);
  } catch (const kolvex::Error &e) {
    std::fprintf(stderr, "kolvex-bench-floor: %s\n", e.what());
    return 1;
  }
  const kolvex::Template compiled(kolvex::built_in_template);
  // One temporary name serves every file: each rename takes it away again.
  const std::wstring temporary =
      kolvex::to_wide(std::string(kolvex::folder_part(list, rules)) + "\\.kolvex-floor");
  std::string buffer;
  kolvex::for_each_listed_model(bytes_of_list, rules, [&](std::string_view entry) {
    const kolvex::IncludeFile include = kolvex::include_file_for(entry, true, list, rules);
    const std::string_view bytes = compiled.render(include.base, buffer);
    const std::wstring path = kolvex::to_wide(include.path);
    if (mode == "create") {
      write_file(path, bytes);
    } else {
      write_file(temporary, bytes);
      if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        fail("MoveFileExW", path);
    }
    return true;
  });
  return 0;
}
