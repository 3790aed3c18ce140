// kolvex-cli.exe and names in and out of the ANSI code page, under Wine in
// code pages 1250 and 1252.
#include "cli/run_cli.h"
#include "host/host.h"
#include "host/testing/test_support.h"
#include "host/windows/wide.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <windows.h>

namespace kolvex {
namespace {

using testing::exists;
using testing::Outcome;
using testing::read_file;
using testing::run_cli;
using testing::TempDir;
using testing::write_file;

// The code page that this run is under; KOLVEX_CODE_PAGE names the one that
// the test's locale should have given.
unsigned active_code_page() {
  if (const char *wanted = std::getenv("KOLVEX_CODE_PAGE")) {
    EXPECT_EQ(GetACP(), static_cast<unsigned>(std::atoi(wanted)));
  }
  return GetACP();
}

// What a redirected stream gets: the code page, "?" where it holds nothing.
std::string in_code_page(std::string_view utf8) { return to_code_page(to_wide(utf8), GetACP()); }

std::string cannot_create(const std::string &path, const std::string &why) {
  return in_code_page("kolvex-cli: Cannot create file \"" + path + "\". " + why + ".") + "\r\n";
}

std::string unheld_name(unsigned code_page) {
  return "The name holds a character that code page " + std::to_string(code_page) + " cannot hold";
}

std::vector<std::string> names_in(const TempDir &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    std::u8string name = entry.path().filename().u8string();
    if (name.front() != u8'.')
      names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string lawka = "\xC5\x82"
                          "awka",
                  zaba = "\xC5\xBC"
                         "aba";

// "ławka.t3d" alone and beside "lawka.t3d", which best fit would make it.
TEST(CliCodePage, AModelNamedOutsideOrInsideTheCodePage) {
  const unsigned code_page = active_code_page();
  TempDir dir;
  write_file(dir / "name.tpl", "[NAZWA_PLIKU]");
  write_file(dir / (lawka + ".t3d"), "");
  write_file(dir / "lawka.t3d", "");
  for (std::string argument : {lawka + ".t3d", std::string("*.t3d")}) {
    SCOPED_TRACE(argument);
    Outcome outcome = run_cli(dir, {"-t", "name.tpl", argument});
    if (code_page == 1250) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(read_file(dir / (lawka + ".inc")), "\xB3"
                                                   "awka\r\n");
    } else if (code_page == 1252) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, cannot_create(dir / (lawka + ".inc"), unheld_name(1252)));
      EXPECT_FALSE(exists(dir / (lawka + ".inc")));
    } else {
      GTEST_SKIP() << "code page " << code_page;
    }
    // The wildcard takes "lawka.t3d" first, in the code page's byte order.
    EXPECT_EQ(exists(dir / "lawka.inc"), argument == "*.t3d");
    if (argument == "*.t3d") {
      EXPECT_EQ(read_file(dir / "lawka.inc"), "lawka\r\n");
    }
  }
}

std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text)
    bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

std::string utf16be(std::u16string_view text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t c : text)
    bytes += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return bytes;
}

// `text` as each encoding that a list file, a file of names or a template
// may come in: UTF-16 with a mark either way round, UTF-8 (`utf8`, the
// same text) with a mark and without one.
struct Encoded {
  const char *what;
  std::string bytes;
};
std::vector<Encoded> in_every_encoding(std::u16string_view text, const std::string &utf8) {
  return {{"UTF-16 LE", utf16le(text)},
          {"UTF-16 BE", utf16be(text)},
          {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8},
          {"UTF-8 without a mark", utf8}};
}

TEST(CliCodePage, ListFilesInEveryEncoding) {
  const unsigned code_page = active_code_page();
  if (code_page != 1250 && code_page != 1252)
    GTEST_SKIP() << "code page " << code_page;
  const std::u16string lines = u"\u0142awka.t3d\r\n\u017Caba.t3d\r\nx.t3d.b\u0105k\r\n";
  const std::string utf8_lines = lawka + ".t3d\r\n" + zaba + ".t3d\r\nx.t3d.b\xC4\x85k\r\n";
  for (const Encoded &c : in_every_encoding(lines, utf8_lines)) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "name.tpl", "[NAZWA_PLIKU]");
    write_file(dir / "models.txt", c.bytes);
    Outcome outcome = run_cli(dir, {"-t", "name.tpl", "models.txt"});
    if (code_page == 1250) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"models.txt", "name.tpl", "x.inc",
                                                         lawka + ".inc", zaba + ".inc"}));
      EXPECT_EQ(read_file(dir / (lawka + ".inc")), "\xB3"
                                                   "awka\r\n");
      EXPECT_EQ(read_file(dir / (zaba + ".inc")), "\xBF"
                                                  "aba\r\n");
      EXPECT_EQ(read_file(dir / "x.inc"), "x\r\n");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, cannot_create(dir / (lawka + ".inc"), unheld_name(1252)));
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"models.txt", "name.tpl"}));
    }
  }
}

// Names from a file as list files are read: UTF-16 with a mark, as Notepad
// and PowerShell save it, UTF-8 with or without one, or the code page; each
// include file beside its model.
TEST(CliCodePage, FilesFromInEveryEncoding) {
  const unsigned code_page = active_code_page();
  if (code_page != 1250 && code_page != 1252)
    GTEST_SKIP() << "code page " << code_page;
  const std::u16string lines = u"\u0142awka.t3d\r\nsub\\\u017Caba.t3d\r\n";
  const std::string utf8_lines = lawka + ".t3d\r\nsub\\" + zaba + ".t3d\r\n";
  std::vector<Encoded> cases = in_every_encoding(lines, utf8_lines);
  cases.push_back({"code page 1250", "\xB3"
                                     "awka.t3d\r\nsub\\\xBF"
                                     "aba.t3d\r\n"});
  for (const Encoded &c : cases) {
    if (code_page != 1250 && c.what == std::string("code page 1250"))
      continue; // other characters in 1252, naming no file
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / (lawka + ".t3d"), "");
    write_file(dir / ("sub/" + zaba + ".t3d"), "");
    write_file(dir / "names.txt", c.bytes);
    Outcome outcome = run_cli(dir, {"--files-from", "names.txt"});
    if (code_page == 1250) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_TRUE(exists(dir / (lawka + ".inc")));
      EXPECT_TRUE(exists(dir / ("sub/" + zaba + ".inc")));
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, cannot_create(dir / (lawka + ".inc"), unheld_name(1252)));
    }
  }
}

TEST(CliCodePage, TemplatesInEveryEncoding) {
  const unsigned code_page = active_code_page();
  if (code_page != 1250 && code_page != 1252)
    GTEST_SKIP() << "code page " << code_page;
  const std::u16string text = u"[NAZWA_PLIKU] \u00E9 \u0142";
  // UTF-8 without a mark, as Notepad saves it, is read as a list file is.
  for (const Encoded &c : in_every_encoding(text, "[NAZWA_PLIKU] \xC3\xA9 \xC5\x82")) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "marked.tpl", c.bytes);
    write_file(dir / "a.t3d", "");
    write_file(dir / "b.t3d", "");
    Outcome outcome = run_cli(dir, {"-t", "marked.tpl", "a.t3d", "b.t3d"});
    if (code_page == 1250) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(read_file(dir / "a.inc"), "a \xE9 \xB3\r\n");
    } else {
      // Refused at the first file, before any is written.
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err,
                cannot_create(dir / "a.inc",
                              "The template holds a character that code page 1252 cannot hold"));
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.t3d", "b.t3d", "marked.tpl"}));
    }
  }
}

// Notepad saves UTF-8 without a mark: read as UTF-8, then in the code page.
TEST(CliCodePage, AnUnmarkedUtf8TemplateIsReadAsUtf8) {
  TempDir dir;
  write_file(dir / "notepad.tpl", "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"); // "żółć"
  write_file(dir / "a.t3d", "");
  Outcome outcome = run_cli(dir, {"-t", "notepad.tpl", "a.t3d"});
  SCOPED_TRACE(GetACP());
  if (active_code_page() == 1250) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "a.inc"), "\xBF\xF3\xB3\xE6\r\n");
  } else {
    // Read as UTF-8 all the same: a code page without these letters refuses them.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("Cannot create file"), std::string::npos) << outcome.err;
    EXPECT_FALSE(exists(dir / "a.inc"));
  }
}

// Kolvex's own reasons in the language of the user's Windows: Polish under
// the Polish locale that the 1250 run has, English under the English one.
// The frames around them stay.
TEST(CliCodePage, OwnReasonsInTheLanguageOfTheSystem) {
  const unsigned code_page = active_code_page();
  if (code_page != 1250 && code_page != 1252)
    GTEST_SKIP() << "code page " << code_page;
  const bool polish = code_page == 1250;
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_POLISH, polish);
  TempDir dir;
  write_file(dir / "models.txt", "nul\r\n");
  Outcome outcome = run_cli(dir, {"models.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            cannot_create(dir / "nul.inc", polish ? "Nazwa jest zarezerwowana dla urządzenia"
                                                  : "The name is reserved for a device"));
  outcome = run_cli(dir, {"none.t3d"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, in_code_page(polish ? "kolvex-cli: \"none.t3d\" nie wskazuje pliku.\r\n"
                                               "Spróbuj 'kolvex-cli --help'.\r\n"
                                             : "kolvex-cli: \"none.t3d\" names no file.\r\n"
                                               "Try 'kolvex-cli --help'.\r\n"));
  // The help and the option parser's findings speak it too, from the
  // catalogue built into the program; /h and its kin are the help.
  for (std::string asked : {"--help", "/h", "-?"}) {
    SCOPED_TRACE(asked);
    outcome = run_cli(dir, {asked});
    EXPECT_EQ(outcome.status, 0);
    const std::string usage =
        polish ? "Użycie: kolvex-cli [OPCJE] [PLIK...]" : "Usage: kolvex-cli [OPTIONS] [FILE...]";
    EXPECT_NE(outcome.out.find(in_code_page(usage)), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(in_code_page(polish ? "Wypisuje tę pomoc i kończy"
                                                   : "Print this help message and exit")),
              std::string::npos)
        << outcome.out;
  }
  // So do the summary and the usage errors of the options for scripts.
  write_file(dir / "a.t3d", "");
  outcome = run_cli(dir, {"-v", "a.t3d"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, in_code_page(polish ? "Gotowe. Zapisano plików .inc: 1, bez zmian: 0."
                                             : "Done. Include files written: 1, unchanged: 0.") +
                             "\r\n");
  outcome = run_cli(dir, {"--files-from", "-", "-t", "-"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\r')),
            in_code_page(polish ? "kolvex-cli: --files-from i --template nie mogą obie czytać "
                                  "standardowego wejścia"
                                : "kolvex-cli: --files-from and --template cannot both read "
                                  "standard input"));
  outcome = run_cli(dir, {"-t"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\r')),
            in_code_page(polish ? "kolvex-cli: --template wymaga wartości"
                                : "kolvex-cli: --template needs a value"));
  const std::string ce = "\xE6\xB5\x8B"; // "测", in neither code page
  write_file(dir / (ce + ".t3d"), "");
  outcome = run_cli(dir, {ce + ".t3d"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            cannot_create(dir / (ce + ".inc"),
                          polish ? "Nazwa zawiera znak, którego nie ma w stronie kodowej 1250"
                                 : "The name holds a character that code page 1252 cannot hold"));
}

TEST(Cli, DeviceLinesInAListBehindThePrefix) {
  // The names' table says which names are devices; this, that the command
  // line's list file reaches it through the prefix and stops there.
  TempDir dir;
  write_file(dir / "models.txt", "aux.t3d\r\nnul\r\n");
  Outcome outcome = run_cli(dir, {"\\\\?\\" + dir / "models.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, cannot_create(dir / "aux.inc", "The name is reserved for a device"));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"models.txt"});
}

// The short (8.3) name that the system holds for `path`, or "" where it makes none.
std::string short_name_of(const std::string &path) {
  const std::wstring wide = to_wide(path);
  std::wstring short_path(wide.size() + 1, L'\0');
  DWORD size =
      GetShortPathNameW(wide.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
  if (size == 0 || size >= short_path.size())
    return "";
  short_path.resize(size);
  return from_wide(short_path) == path ? "" : from_wide(short_path);
}

// A model named by the short name of itself and its folder is taken by its
// long name: its include file is named after it.
TEST(Cli, AShortNameIsTakenAsItsLongName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "long folder name");
  write_file(dir / "long folder name/longmodelname.t3d", "");
  const std::string model = dir / "long folder name\\longmodelname.t3d";
  const std::string short_model = short_name_of(model);
  if (short_model.empty())
    GTEST_SKIP() << "the system makes no short names here";
  ASSERT_EQ(short_model.find("longmodelname"), std::string::npos) << short_model;
  Outcome outcome = run_cli(dir, {"-n", short_model});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, in_code_page(dir / "long folder name\\longmodelname.inc") + "\r\n");
  // Relative, in its folder, too; and a run writes it so.
  const std::string short_file = short_model.substr(short_model.find_last_of('\\') + 1);
  outcome = run_cli(dir, {(dir / "long folder name\\") + short_file});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(exists(dir / "long folder name/longmodelname.inc"));
  EXPECT_FALSE(
      exists(dir / ("long folder name/" + short_file.substr(0, short_file.find('.')) + ".inc")));
}

// A list file that is a device is never read: it fails as it is opened,
// its full path shown.
TEST(Cli, AListFileThatIsADeviceShowsItsFullPath) {
  TempDir dir;
  for (const char *device : {"con.txt", "nul.txt"}) {
    SCOPED_TRACE(device);
    Outcome outcome = run_cli(dir, {"-n", device});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, in_code_page("kolvex-cli: Cannot open file \"" + dir / device +
                                        "\". The name is reserved for a device.") +
                               "\r\n");
    EXPECT_EQ(outcome.out, "");
  }
}

} // namespace
} // namespace kolvex
