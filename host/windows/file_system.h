// The files of Windows, through the wide calls, under full names.
#pragma once

#include "core/disk.h"

#include <memory>
#include <string>
#include <string_view>

namespace kolvex {

class WindowsDisk final : public Disk {
public:
  /// `language`: of Kolvex's own reasons for a failure.
  explicit WindowsDisk(Language language = Language::english) : Disk(language) {}
  WindowsDisk(const WindowsDisk &) = delete;
  WindowsDisk &operator=(const WindowsDisk &) = delete;

  using Disk::read;
  std::string read(const std::string &path, const Cancel &cancel) override;
  std::string full_path(std::string_view path) override;
  std::unique_ptr<DiskRun> run() override;
  /// On NTFS, one writer a processor, at most KOLVEX_WRITERS when that is
  /// set; one elsewhere.
  size_t writers(const std::string &path) override;
};

} // namespace kolvex
