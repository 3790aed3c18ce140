// What the core takes from the system it runs on: its files, its code page's
// lead bytes and the rules for full paths.
#pragma once

#include "core/file_system.h"
#include "core/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// The lead bytes of the current locale's code page: none under UTF-8 and
/// single-byte code pages. Call after the program has set its locale.
LeadBytes host_lead_bytes();

/// The system's text for an error number, trimmed for messages.
std::string system_error_text(int error);

/// All bytes of standard input, up to `read_limit`; past it, an open error
/// that names "standard input".
std::string read_standard_input();

/// A command line's file argument with its wildcards expanded, as Windows
/// programs do it themselves: "*" and "?" in the name part match the files
/// of that folder, in byte order; a pattern that matches nothing stays as it
/// is. On POSIX the shell has done this already: the argument as it is.
///   "C:\m\*.t3d" => {"C:\m\a.t3d", "C:\m\b.t3d"};  "C:\m\z*.t3d" => {"C:\m\z*.t3d"}
std::vector<std::string> expand_wildcards(const std::string &argument);

/// A file argument as the core works on it. POSIX: as given, a name alone
/// put in the current folder, whose include file then lands there too; on
/// Windows its full path.
///   posix: "a.t3d" => "./a.t3d";  "m/../a.t3d" => "m/../a.t3d"
std::string argument_path(const std::string &argument);

/// The host's own files.
class RealFileSystem final : public FileSystem {
public:
#ifdef _WIN32
  RealFileSystem();
#else
  /// `pipe_wait_ms`: how long reading a pipe waits for something to write.
  explicit RealFileSystem(int pipe_wait_ms = 5000);
  ~RealFileSystem() override;
  RealFileSystem(const RealFileSystem &) = delete;
  RealFileSystem &operator=(const RealFileSystem &) = delete;

  /// The folder that the last verb opened, kept for the next file in it.
  struct OpenFolder {
    std::string path;
    int fd = -1;
    void forget();
  };
#endif
  std::string read(const std::string &path) override;
  std::string full_path(std::string_view path) override;

  using FileSystem::FileId;
  using FileSystem::Status;

protected:
  Status look(const std::string &path, Look &found) override;
  Status create(const std::string &path, const Look *like, Handle &file, FileId &id) override;
  Status open_in_place(const std::string &path, Handle &file) override;
  Status write_all(Handle file, std::string_view bytes) override;
  Status close(Handle file) override;
  bool holds(const std::string &path, std::string_view bytes) override;
  Status carry_over(Handle file, const Look &from) override;
  Status lock(const std::string &path, Handle file, const FileId &id, Handle &lock) override;
  void unlock(Handle lock) override;
  Status rename_over(const std::string &from, Handle lock, const std::string &to) override;
  void remove(const std::string &path, const FileId &id) override;
  void remove_leftover(const std::string &path) override;
  void list(const std::string &folder,
            const std::function<void(std::string_view name)> &each) override;
  std::uint64_t process_id() override;
#ifndef _WIN32
  void run_starts() override;
#endif

private:
#ifndef _WIN32
  OpenFolder open_folder_;
  int pipe_wait_ms_;
  unsigned uid_, gid_;
#endif
};

} // namespace kolvex
