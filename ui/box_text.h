// What a message box or a list row shows of a text too long for any screen:
// it is shortened in its middle, so that it fits and shows at once. Both
// windows show these texts; a box still copies its whole text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex::ui {

/// The most characters of a name that a box shows whole.
inline constexpr size_t longest_shown_name = 1000;

/// `text` (UTF-8) cut when it holds more than `longest` characters: its first
/// and its last longest / 2 characters stay, with "…" between them. A
/// character is never cut. A list row so shows the start and the end of a
/// line too long to lay out at once.
///   ("abcdef", 4) => "ab…ef"   ("abcd", 4) => "abcd"
std::string shortened(std::string_view text, size_t longest = longest_shown_name);

/// `text` (UTF-8) with its name, what stands between its first and its last
/// quote (the whole text when it has no two), cut when it holds more than
/// `longest` characters: its first and its last longest / 2 characters stay,
/// with "…" between them. A character is never cut.
///   ("File \"abcdef\" x.", 4) => "File \"ab…ef\" x."
///   ("File \"abcd\" x.", 4)   => "File \"abcd\" x."
///   ("abcdef", 4)             => "ab…ef"
std::string shortened_name(std::string_view text, size_t longest = longest_shown_name);

/// `text` with its name shortened to fit: to longest_shown_name characters,
/// then to half as many, and so on, until `fits` says that a box of it fits
/// the screen, or the name is down to 16 characters.
///   (1100 characters named, fits below 300 bytes) => 250 of them shown, with "…"
std::string fitted_report(std::string_view text,
                          const std::function<bool(std::string_view shown)> &fits);

} // namespace kolvex::ui
