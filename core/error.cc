/*
 * Builds the messages for files that can't be opened, created or written from a verb, a path and
 * the system's words, and turns a caught exception back into one line for the user.
 */
#include "core/error.h"

#include <new>

namespace kolvex {
namespace {

std::string quoted_message(std::string_view verb, std::string_view full_path,
                           std::string_view system_text) {
  std::string message = "Cannot ";
  message += verb;
  message += " file \"";
  message += full_path;
  message += "\". ";
  message += system_text;
  return message;
}

} // namespace

std::string trim_system_text(std::string_view text) {
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being cut
  // off where char is signed.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.remove_suffix(1);
  return std::string(text);
}

Error open_error(std::string_view full_path, std::string_view system_text) {
  return Error(quoted_message("open", full_path, system_text));
}

Error create_error(std::string_view full_path, std::string_view system_text) {
  return Error(quoted_message("create", full_path, system_text));
}

Error stream_write_error(std::string_view full_path, std::string_view system_text) {
  std::string where = " on \"";
  where += full_path;
  where += "\"";
  if (!system_text.empty()) {
    where += ". ";
    where += system_text;
  }
  return Error("Stream write error", std::move(where));
}

std::string report_text(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

std::string failure_text(const std::exception_ptr &failure, Language language) {
  try {
    // Rethrowing gives access to the exception's type. std::bad_alloc derives from std::exception,
    // so its handler has to come first, or its own what() would be shown instead of the text in
    // `language`.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc &) {
    return report_text(out_of_memory_text(language));
  } catch (const std::exception &e) {
    return report_text(e.what());
  }
}

} // namespace kolvex
