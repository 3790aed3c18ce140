// The window program's own options: --help and --version print their text
// and end the program; anything else on its command line is files, and so
// is everything after a first "--", as with kolvex-cli.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kolvex::ui {

enum class Asked { window, help, version };

/// What the arguments (the program's name left out) ask for: the first
/// "--help" or "--version" (on Windows also "/?", "-?", "/h" and "/help", in
/// any case, the help) before any "--" asks for its text, without a window;
/// anything else opens the window on the files.
///   {"--help"} => help;  {"a.t3d", "--version"} => version;  {"a.t3d"}, {} => window
///   {"--", "--help"} => window
Asked asked_by(const std::vector<std::string> &arguments);

/// Where the options end: the place of the first "--", else the number of
/// arguments.
///   {"a", "--", "b"} => 1;  {"a", "b"} => 2
size_t options_end(const std::vector<std::string> &arguments);

/// The files the arguments name: all of them but the first "--".
///   {"a", "--", "--", "-b"} => {"a", "--", "-b"};  {"a"} => {"a"}
std::vector<std::string> files_named(std::vector<std::string> arguments);

/// The text that --help or --version prints, its lines ending in "\n"; the
/// help in the language of Kolvex's own texts (use_own_texts()).
///   version => "kolvex 1.0.0\n"
std::string asked_text(Asked asked);

} // namespace kolvex::ui
