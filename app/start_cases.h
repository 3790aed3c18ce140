// What `kolvex FILE...` starts with, shown by the include files that
// "Generuj pliki .inc" then writes: one table for the Linux and the Windows
// program. Names are written with "/"; the Windows test gives them with "\".
#pragma once

#include <string>
#include <vector>

namespace kolvex::testing {

struct StartCase {
  const char *name;
  std::vector<std::string> arguments, written, not_written;
};

/// The list file "sub/models.txt" that each case finds in its folder, beside
/// the models "a.t3d", "sub/b.t3d", "-reverse" and "--version".
inline const std::string start_list = "c.t3d\r\na\r\n";

inline const StartCase start_cases[] = {
    // Relative names are taken against the folder the program starts in.
    {"two models", {"a.t3d", "sub/b.t3d"}, {"a.inc", "sub/b.inc"}, {"sub/c.inc", "c.inc"}},
    // One list file alone: its lines, written beside it.
    {"a list file", {"sub/models.txt"}, {"sub/c.inc", "sub/a.inc"}, {"a.inc", "c.inc"}},
    // A list file among models is one more model.
    {"a list file and a model",
     {"sub/models.txt", "a.t3d"},
     {"sub/models.txt.inc", "a.inc"},
     {"sub/c.inc"}},
    // After "--", names that look like options, Qt's or ours, are files.
    {"files after \"--\"",
     {"--", "-reverse", "--version"},
     {"-reverse.inc", "--version.inc"},
     {"a.inc"}},
    // A folder: the models beneath it, each written beside it.
    {"a folder", {"sub"}, {"sub/b.inc"}, {"sub.inc", "b.inc", "sub/c.inc", "sub/models.inc"}},
    // Nothing given: the window starts as ever, with an empty list.
    {"nothing", {}, {}, {"a.inc", "sub/c.inc"}},
};

} // namespace kolvex::testing
