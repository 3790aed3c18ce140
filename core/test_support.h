// Real files in a temporary folder, for the tests.
#pragma once

#include "core/models.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::testing {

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

#ifdef _WIN32
  static constexpr char separator = '\\';
#else
  static constexpr char separator = '/';
#endif

private:
  std::string path_;
};

/// An open-file dialog that answers with a prepared choice, or cancels.
class ScriptedDialog final : public OpenFileDialog {
public:
  /// The next execute() confirms these files; an empty list cancels.
  void answer(std::vector<std::string> files) { next_ = std::move(files); }
  int times_shown() const { return shown_; }

  bool execute() override {
    ++shown_;
    if (next_.empty())
      return false;
    files_ = std::move(next_);
    next_.clear();
    return true;
  }
  std::vector<std::string> files() const override { return files_; }
  std::string file_name() const override { return files_.empty() ? "" : files_.front(); }

private:
  std::vector<std::string> next_, files_;
  int shown_ = 0;
};

/// The message of the Error that `action` throws, or "(no error)".
std::string message_of(const std::function<void()> &action);

std::string read_file(const std::string &path);
void write_file(const std::string &path, std::string_view bytes);
bool exists(const std::string &path);

} // namespace kolvex::testing
