// What the core takes from the system it runs on: its files, its code page's
// lead bytes and the rules for full paths.
#pragma once

#include "core/file_system.h"
#include "core/text.h"

#include <string>
#include <string_view>

namespace kolvex {

/// The lead bytes of the current locale's code page: none under UTF-8 and
/// single-byte code pages. Call after the program has set its locale.
LeadBytes host_lead_bytes();

/// The system's text for an error number, trimmed for messages.
std::string system_error_text(int error);

/// The host's own files.
class RealFileSystem final : public FileSystem {
public:
#ifndef _WIN32
  RealFileSystem();
#endif
  std::string read(const std::string &path) override;
  void write(const std::string &path, std::string_view bytes) override;
  std::string full_path(std::string_view path) override;

private:
#ifndef _WIN32
  void replace(const std::string &path, const std::string &target, unsigned mode,
               std::string_view bytes);

  unsigned umask_;
  unsigned temporaries_ = 0; // names the next temporary file
#endif
  bool last_existed_ = false; // whether to look before creating the next file
};

} // namespace kolvex
