// The language of Kolvex's own reasons for a failure: Polish where the system
// speaks Polish, English elsewhere. Each front end picks it once at start and
// makes its file system with it, where the core finds it; the frames around
// the reasons ("Cannot open file ...") and the system's own texts do not
// change with it.
#pragma once

#include <string>
#include <string_view>

namespace kolvex {

enum class Language { english, polish };

/// The language of a POSIX locale's name, as LC_ALL, LC_MESSAGES or LANG
/// give it.  "pl_PL.UTF-8" => polish;  "pl" => polish;  "C", "", "plt" => english
Language language_of_locale(std::string_view locale);

/// A file argument that names no file, as typed.
///   ("d/", english) => "\"d/\" names no file";  polish => "\"d/\" nie wskazuje pliku"
std::string names_no_file_text(std::string_view argument, Language language);

/// A folder given to kolvex-cli without -r, as typed.
///   ("d", english) => "\"d\" is a folder; -r chooses the models in it"
std::string folder_without_recursive_text(std::string_view argument, Language language);

/// A chosen folder with no model in it or below it, as given.
///   ("p", english) => "\"p\" holds no models";  polish => "\"p\" nie zawiera modeli"
std::string no_models_text(std::string_view folder, Language language);

/// A name that Windows keeps for a device.
///   english => "The name is reserved for a device"
std::string reserved_device_text(Language language);

/// A name or a template with a character outside the code page `number`.
///   (1252, english) => "The name holds a character that code page 1252 cannot hold"
std::string unheld_name_text(unsigned number, Language language);
///   (1252, english) => "The template holds a character that code page 1252 cannot hold"
std::string unheld_template_text(unsigned number, Language language);

/// A run stopped by Ctrl-C or a signal.  english => "Interrupted"
std::string interrupted_text(Language language);

/// Memory ran out.  english => "Out of memory"
std::string out_of_memory_text(Language language);

/// Another program changed a file while Kolvex wrote it.
///   english => "The file changed while it was written"
std::string file_changed_text(Language language);

/// A pipe read as a list file or template that nothing opens for writing.
///   english => "Nothing writes to the pipe"
std::string no_writer_text(Language language);

} // namespace kolvex
