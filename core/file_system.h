// Failures reported to the user, and the seam through which the core reads
// list files and writes include files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kolvex {

/// A failure that ends an operation; what() is the message shown to the user.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The system's text for an error without its trailing spaces, control
/// characters and full stops.  "No such file.\r\n" => "No such file"
std::string trim_system_text(std::string_view text);

/// Cannot open file "<full path>". <system text>
Error open_error(std::string_view full_path, std::string_view system_text);
/// Cannot create file "<full path>". <system text>
Error create_error(std::string_view full_path, std::string_view system_text);
/// Stream write error
Error stream_write_error();

/// The text that the window and the command line show for a failure: the
/// message, with a full stop added when its last byte sorts after one.
///   "Cannot open file "x". No such file" => "... No such file."
///   "Stream write error."                => unchanged
std::string report_text(std::string_view message);

/// The files that the core reads and writes. Paths are byte strings in the
/// host's encoding; failures throw Error with the messages above.
class FileSystem {
public:
  virtual ~FileSystem() = default;

  /// All bytes of an existing file.
  virtual std::string read(const std::string &path) = 0;

  /// Makes `path` hold exactly `bytes` without ever losing the file that was
  /// there: a new file is removed again when writing it fails, an old one is
  /// replaced only once its successor is complete, and a file that already
  /// holds these bytes is not touched.
  virtual void write(const std::string &path, std::string_view bytes) = 0;

  /// The path expanded against the current folder, for messages.
  virtual std::string full_path(std::string_view path) = 0;
};

} // namespace kolvex
