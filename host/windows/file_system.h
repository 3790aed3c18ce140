// The files of Windows, through the wide calls, under full names.
#pragma once

#include "core/file_system.h"

#include <string>
#include <string_view>

namespace kolvex {

// Not final: the tests put faults between the policy and these verbs.
class Win32FileSystem : public FileSystem {
public:
  /// `language`: of Kolvex's own reasons for a failure.
  explicit Win32FileSystem(Language language = Language::english) : FileSystem(language) {}
  Win32FileSystem(const Win32FileSystem &) = delete;
  Win32FileSystem &operator=(const Win32FileSystem &) = delete;
  ~Win32FileSystem() override;

  using FileSystem::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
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
  Status lock(const std::string &path, Handle file, FileId &id, Handle &lock) override;
  void unlock(Handle lock) override;
  Status rename_over(const std::string &from, Handle lock, const std::string &to) override;
  void remove(const std::string &path, const FileId &id) override;
  void discard(const std::string &path, Handle file, const FileId &id) override;
  void remove_leftover(const std::string &path) override;
  void list(const std::string &folder,
            const std::function<void(std::string_view name)> &each) override;
  std::uint64_t process_id() override;
  void run_ends() override;

private:
  // The regular file that look() opened last, kept open until the next verb
  // so that holds() reads it without a second open.
  void let_go();
  Handle looked_ = 0;
  std::string looked_path_;
};

} // namespace kolvex
