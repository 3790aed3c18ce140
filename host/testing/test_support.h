// Real files in a temporary folder, for the tests.
#pragma once

#include "core/disk.h"
#include "core/run.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::testing {

/// The byte between a folder and a name in the paths the tests make.
#ifdef _WIN32
inline constexpr char host_separator = '\\';
#else
inline constexpr char host_separator = '/';
#endif

/// A fresh folder under the system's temporary folder, removed with all it
/// holds when the object goes.
class TempDir {
public:
  /// Under `parent` when given, else the system's temporary folder.
  explicit TempDir(const std::string &parent = "");
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir();

  const std::string &path() const { return path_; }
  /// The path of `name` in the folder, its "/" made the host's separator.
  std::string operator/(std::string_view name) const;

private:
  std::string path_;
};

/// The message of the Error that `action` throws, or "(no error)".
std::string message_of(const std::function<void()> &action);

std::string read_file(const std::string &path);
void write_file(const std::string &path, std::string_view bytes);
bool exists(const std::string &path);
void make_folder(const std::string &path);

/// Writes a nested pack of models under the existing folder `root`, with
/// Polish names, spaces, brackets and several dots, beside a list file, a
/// texture and an empty folder: the models that the folder chooses, in
/// order, as paths below `root` with "/" between folders.
std::vector<std::string> write_pack(const std::string &root);

/// Whether include files can be named after the pack's models here: on
/// Windows, under a code page with Polish letters (1250).
bool pack_names_held();

/// Text as an include file holds it: on Windows in the ANSI code page, on
/// POSIX as it is.
std::string in_code_page(std::string_view utf8);

/// Every file below `root` that is not a folder, as write_pack() names them,
/// sorted.
std::vector<std::string> files_below(const std::string &root);

/// Writes the include files of `choice` in one run, whose failure it throws:
/// the number of files done.
size_t generate(const Choice &choice, bool list_file_mode, Template file_template, Disk &disk,
                const Rules &rules, const Progress &progress = {});

} // namespace kolvex::testing
