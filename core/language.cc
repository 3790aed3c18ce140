/*
 * Chooses between Polish and English from a locale name and builds the program's messages in the
 * chosen language. Nothing is stored: callers pass the language to each function and get a new
 * string. Any value other than Polish gives English. The texts carry no final full stop, and
 * several Polish ones hold letters outside ASCII.
 */
#include "core/language.h"

namespace kolvex {

Language language_of_locale(std::string_view locale) {
  // The language is the part before the territory, the code set and the modifier.
  std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  // "pl_PL.UTF-8" and a bare "pl" both give "pl", since a missing separator leaves the whole name.
  // The comparison is exact, so "PL", "C" and an empty locale mean English.
  return language == "pl" ? Language::polish : Language::english;
}

std::string names_no_file_text(std::string_view argument, Language language) {
  std::string text = "\"";
  text += argument;
  // The closing quote belongs to the translated tail; the argument goes in unchanged.
  text += language == Language::polish ? "\" nie wskazuje pliku" : "\" names no file";
  return text;
}

std::string folder_without_recursive_text(std::string_view argument, Language language) {
  std::string text = "\"";
  text += argument;
  // Both wordings name the option -r, so renaming it means editing both.
  text += language == Language::polish ? "\" jest folderem; modele w nim wybiera opcja -r"
                                       : "\" is a folder; -r chooses the models in it";
  return text;
}

std::string no_models_text(std::string_view folder, Language language) {
  std::string text = "\"";
  text += folder;
  text += language == Language::polish ? "\" nie zawiera modeli" : "\" holds no models";
  return text;
}

std::string reserved_device_text(Language language) {
  return language == Language::polish ? "Nazwa jest zarezerwowana dla urządzenia"
                                      : "The name is reserved for a device";
}

std::string unheld_name_text(unsigned number, Language language) {
  // The number falls at the end in Polish but mid-sentence in English, so each language builds its
  // whole sentence.
  return language == Language::polish
             ? "Nazwa zawiera znak, którego nie ma w stronie kodowej " + std::to_string(number)
             : "The name holds a character that code page " + std::to_string(number) +
                   " cannot hold";
}

std::string unheld_template_text(unsigned number, Language language) {
  return language == Language::polish
             ? "Szablon zawiera znak, którego nie ma w stronie kodowej " + std::to_string(number)
             : "The template holds a character that code page " + std::to_string(number) +
                   " cannot hold";
}

std::string interrupted_text(Language language) {
  return language == Language::polish ? "Przerwano" : "Interrupted";
}

std::string out_of_memory_text(Language language) {
  return language == Language::polish ? "Brak pamięci" : "Out of memory";
}

std::string file_changed_text(Language language) {
  return language == Language::polish ? "Plik zmienił się w trakcie zapisu"
                                      : "The file changed while it was written";
}

// RealFileSystem::read in core/host_posix.cc has the same English words as its own literal, so new
// wording here does not reach it.
std::string no_writer_text(Language language) {
  return language == Language::polish ? "Nic nie zapisuje do potoku" : "Nothing writes to the pipe";
}

} // namespace kolvex
