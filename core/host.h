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
  std::string read(const std::string &path) override;
  void write(const std::string &path, std::string_view bytes) override;
  std::string full_path(std::string_view path) override;
};

} // namespace kolvex
