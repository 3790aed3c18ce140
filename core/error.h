// Failures reported to the user: the error, its texts, and the limits of
// what is read.
#pragma once

#include "core/language.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kolvex {

/// A failure that ends an operation; what() is the message shown to the user.
/// `where` may say more, for the command line alone: which file and why.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  Error(const std::string &message, std::string where)
      : std::runtime_error(message), where_(std::move(where)) {}

  /// What follows the message where there is room for it; often empty.
  ///   stream write error on "/m/a.inc" => " on \"/m/a.inc\". No space left on device"
  const std::string &where() const { return where_; }

private:
  std::string where_;
};

/// The system's text for an error without its trailing spaces, control
/// characters and full stops.  "No such file.\r\n" => "No such file"
std::string trim_system_text(std::string_view text);

/// Cannot open file "<full path>". <system text>
Error open_error(std::string_view full_path, std::string_view system_text);
/// Cannot create file "<full path>". <system text>
Error create_error(std::string_view full_path, std::string_view system_text);
/// Stream write error, where " on \"<full path>\". <system text>".
Error stream_write_error(std::string_view full_path, std::string_view system_text);

/// The text that the window and the command line show for a failure: the
/// message, with a full stop added when its last byte sorts after one.
///   "Cannot open file "x". No such file" => "... No such file."
///   "Stream write error."                => unchanged
std::string report_text(std::string_view message);

/// The text that every front end shows for a failure, in `language`: the
/// report text of an Error or any other exception; memory that ran out says
/// so. Not null; an exception of no standard type goes on.
///   Error("Stream write error")  => "Stream write error."
///   std::bad_alloc, polish        => "Brak pamięci."
std::string failure_text(const std::exception_ptr &failure, Language language);

/// The most that reading a list file or a template takes: far above any real
/// list, and a clear stop for endless inputs such as /dev/zero.
inline constexpr std::uint64_t read_limit = std::uint64_t{256} << 20;

} // namespace kolvex
