// What each system supplies to the portable core: its files, its code page
// and lead bytes, its language, and the rules for full paths and arguments.
// Declared once here; host/linux and host/windows each define them all.
#pragma once

#include "core/arguments.h"
#include "core/disk.h"
#include "core/encoding.h"
#include "core/folders.h"
#include "core/path.h"
#include "core/text.h"
#ifdef _WIN32
#include "host/windows/file_system.h"
#else
#include "host/linux/file_system.h"
#endif

#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

#ifdef _WIN32
inline constexpr Style native_style = Style::windows;
#else
inline constexpr Style native_style = Style::posix;
#endif

/// The host's code page for names: on Windows the ANSI code page; null on
/// POSIX, where names are bytes throughout.
const CodePage *host_code_page();

/// The lead bytes of the current locale's code page: none under UTF-8 and
/// single-byte code pages. Call after the program has set its locale.
LeadBytes host_lead_bytes();

/// The rules of the system's names: its style, and its code page and that
/// code page's lead bytes. Call after the program has set its locale.
Rules host_rules();

/// The language of the user's system for Kolvex's own reasons: Windows, the
/// user's UI language; POSIX, the locale of messages (LC_ALL, LC_MESSAGES,
/// LANG).  "pl_PL.UTF-8" => polish;  "de_DE.UTF-8", unset => english
Language host_language();

/// Picks the language of Kolvex's own texts, host_language(), and finds its
/// catalogue: on Linux installed beside the program (../share/locale, for
/// gettext), on Windows built into the program. Call once at start, after
/// the program has set its locale.
void use_own_texts();

/// One of Kolvex's own texts, given in English (the catalogue's key), in the
/// language use_own_texts() picked; English where the catalogue has none.
///   english: "Usage" => "Usage";  polish: "Usage" => "Użycie"
const char *own_text(const char *english);

/// The system's text for an error number, trimmed for messages.
std::string system_error_text(int error);

/// All bytes of standard input, up to `read_limit`; past it, an open error
/// that names "standard input".
std::string read_standard_input();

/// A command line's file argument with its wildcards expanded, as Windows
/// programs do it themselves: "*" and "?" in the name part match the files
/// of that folder, in byte order; a pattern that matches nothing stays as it
/// is. On POSIX the shell has done this already: the argument as it is.
///   "C:\m\*.t3d" => {"C:\m\a.t3d", "C:\m\b.t3d"};  "C:\m\z*.t3d" => {"C:\m\z*.t3d"}
std::vector<std::string> expand_wildcards(const std::string &argument);

/// A file argument as the core works on it. POSIX: as given, a name alone
/// put in the current folder, whose include file then lands there too; on
/// Windows its full path.
///   posix: "a.t3d" => "./a.t3d";  "m/../a.t3d" => "m/../a.t3d"
std::string argument_path(const std::string &argument);

/// Whether the system finds a file at `path` that is not a folder, following
/// links (POSIX: stat, where a device counts as a file; Windows: a file on a
/// disk that the path opens, so that a device such as "con" or
/// "X:\h\nul.t3d", whatever its folder or extension, is none). A path it
/// cannot reach names none.
bool is_existing_file(const std::string &path);

/// A file given by the user (a command line, a drop, the dialog) as the
/// system holds it: on Windows each short (8.3) name of the file and its
/// folders becomes its long name; a path that names nothing stays as it is,
/// and so does every path on POSIX.
///   "C:\m\LONG~H0N.T3D" => "C:\m\longmodelname.t3d";  "LONG~H0N.T3D" => "longmodelname.t3d"
std::string long_name(const std::string &path);

/// Whether the system finds a folder at `path`, following links.
bool is_existing_folder(const std::string &path);

/// What this system answers for a choice that may hold folders: whether a
/// path is a folder (following links), and the walk over its folders, which
/// asks `cancel` between folders and names a folder that cannot be read by
/// its full path as `fs` makes it. Models are named as the system holds them;
/// hidden files and folders (POSIX: a name starting with "."; Windows: the
/// hidden attribute) are left out. Both stay with the caller.
FolderSearch folder_search(Disk &fs, const Cancel &cancel);

/// What each path names here, as is_existing_file() and is_existing_folder()
/// answer, one look each. POSIX: folder by folder, each opened once by the
/// kernel as it walks the path; in one named often, through its listing.
///   {"d/a.t3d", "d"} (a file, a folder) => {file, folder};  {"none"} => {nothing}
std::vector<Named> what_each_names(const std::vector<std::string> &paths);

/// The argument rule as this system answers it: the first argument that
/// names no file here, or null.
/// With `folders`, a folder names the models in it.
inline const std::string *first_naming_no_file(const std::vector<std::string> &arguments,
                                               const Rules &rules, bool folders = false) {
  return first_naming_no_file(arguments, what_each_names(arguments), rules, folders);
}

/// Lets the program keep as many files open as a run can use, as far as the
/// system allows (Linux: the soft limit of open files raised towards the hard
/// one, up to what the most folders a run keeps need; Windows has no such
/// limit). For a program that waits on no descriptor with select(); call
/// once at start.
void allow_open_files();

/// How many writers a pool may have where it gains: one a processor, at
/// most KOLVEX_WRITERS when that is set, to compare one writer and several.
///   KOLVEX_WRITERS=1 => 1
size_t writers_by_processors();

/// The disk of the system the program runs on.
#ifdef _WIN32
using RealDisk = WindowsDisk;
#else
using RealDisk = LinuxDisk;
#endif

} // namespace kolvex
