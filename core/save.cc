#include "core/save.h"

namespace kolvex {
namespace {

constexpr std::string_view temporary_suffix = ".kolvex-";

// A number: one digit or more.
bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string temporary_name(std::string_view name, std::string_view tag, bool short_form) {
  std::string temporary(short_form ? std::string_view() : name);
  temporary += temporary_suffix;
  temporary += tag;
  return temporary;
}

bool is_temporary_name(std::string_view name, std::string_view *of) {
  size_t at = name.rfind(temporary_suffix);
  if (at == std::string_view::npos)
    return false;
  // The process's number, then perhaps a dash and the try.
  std::string_view tag = name.substr(at + temporary_suffix.size());
  size_t dash = tag.find('-');
  if (!is_number(tag.substr(0, dash)) ||
      (dash != std::string_view::npos && !is_number(tag.substr(dash + 1))))
    return false;
  if (of)
    *of = name.substr(0, at);
  return true;
}

} // namespace kolvex
