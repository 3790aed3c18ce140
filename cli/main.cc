// kolvex-cli: writes include files for models or a list file, for scripts.
#include "core/arguments.h"
#include "core/catalogue.h"
#include "core/encoding.h"
#include "core/generate.h"
#include "core/run.h"
#include "host/host.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/windows/wide.h"
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

kolvex::TemplateText read_template(kolvex::Disk &fs, const std::string &source,
                                   const kolvex::Rules &rules) {
  if (source.empty())
    return {std::string(kolvex::built_in_template), {}};
  return kolvex::template_from_file(source == "-" ? kolvex::read_standard_input() : fs.read(source),
                                    rules, fs.language());
}

#ifdef _WIN32
// The arguments as typed, whole: the wide command line, in UTF-8.
std::vector<std::string> arguments(int, char **) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(kolvex::from_wide(wide[i]));
  LocalFree(wide);
  return args;
}

// Names are UTF-8 inside. A console shows them whole through the wide call;
// a file or a pipe gets the ANSI code page, as other Windows programs write
// it, with "?" for what the code page cannot hold.
void put(std::ostream &stream, DWORD which, std::string_view text) {
  stream.flush();
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  std::wstring wide = kolvex::to_wide(text);
  if (GetConsoleMode(handle, &mode)) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      stream.setstate(std::ios::badbit);
      errno = EIO;
    }
    return;
  }
  std::string bytes = kolvex::to_code_page(wide, GetACP());
  stream << bytes;
}
void put_out(std::string_view text) { put(std::cout, STD_OUTPUT_HANDLE, text); }
void put_err(std::string_view text) { put(std::cerr, STD_ERROR_HANDLE, text); }
#else
std::vector<std::string> arguments(int argc, char **argv) { return {argv, argv + argc}; }
void put_out(std::string_view text) { std::cout << text; }
void put_err(std::string_view text) { std::cerr << text; }
#endif

// Standard output of a dry run, --help or --version. Whether all of it gets
// out is known only once it is flushed.
class Output {
public:
  // Made before anything is written, so that the error number of a failure
  // inside the stream's own flush is the one found at the end.
  Output() { errno = 0; }

  // Writes `text` and a line break; false once anything failed.
  bool line(std::string_view text) {
    if (failed_)
      return false;
    put_out(text);
    put_out("\n");
    if (!std::cout)
      failed_ = errno == 0 ? -1 : errno;
    return !failed_;
  }

  // The program's status once the output is out: `status`, or 1 with a
  // message when it could not be written. A reader that left ends the
  // program quietly, as the broken pipe's signal ends other tools.
  int finish(int status) {
    if (!failed_ && !std::cout.flush())
      failed_ = errno == 0 ? -1 : errno;
    if (!failed_)
      return status;
#ifndef _WIN32
    if (failed_ == EPIPE) {
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
      return 128 + SIGPIPE;
    }
#endif
    std::string message = "Stream write error on \"standard output\"";
    if (failed_ > 0)
      message += ". " + kolvex::system_error_text(failed_);
    put_err("kolvex-cli: " + kolvex::report_text(message) + '\n');
    return 1;
  }

private:
  int failed_ = 0; // the error number of the first failure, -1 when unknown
};

// The report of a failure, with where it happened when the error says: the
// window has no room for that, a terminal and a log do.
std::string cli_failure_text(const std::exception_ptr &failure, kolvex::Language language) {
  try {
    std::rethrow_exception(failure);
  } catch (const kolvex::Error &e) {
    if (!e.where().empty())
      return kolvex::report_text(e.what() + e.where());
  } catch (...) {
  }
  return kolvex::failure_text(failure, language);
}

// Ctrl-C and the like. Before the first include file is opened nothing needs
// finishing, so the program ends at once; from then on the file being written
// is finished and the run stops before the next one. The line is made in the
// user's language before any signal is caught.
std::string interrupted_line;
std::atomic<bool> writing{false};
std::atomic<int> interrupted_status{0};
kolvex::Cancel cancel;

#ifdef _WIN32
// The thread that writes the include files.
HANDLE writer_thread = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  if (!writing) {
    DWORD ignored;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupted_line.data(),
              static_cast<DWORD>(interrupted_line.size()), &ignored, nullptr);
    ExitProcess(130);
  }
  interrupted_status = 130;
  cancel.set();
  // The run stops after its file. A write still waiting a second on is into
  // a pipe or device that nobody drains: it is cancelled, and the run ends
  // as at a failure. The process ends while this thread waits.
  Sleep(1000);
  for (;;) {
    CancelSynchronousIo(writer_thread);
    Sleep(100);
  }
}

void catch_interrupts() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &writer_thread,
                  THREAD_TERMINATE, FALSE, 0);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}
#else
// Turns readable at an interrupt, for a write that waits on a full pipe.
int interrupt_pipe[2] = {-1, -1};

void on_signal(int signal) {
  if (!writing) {
    ssize_t ignored = ::write(2, interrupted_line.data(), interrupted_line.size());
    (void)ignored;
    ::_exit(128 + signal);
  }
  interrupted_status = 128 + signal;
  cancel.set();
  char byte = 0;
  ssize_t ignored = ::write(interrupt_pipe[1], &byte, 1);
  (void)ignored;
}

void catch_interrupts() {
  // A file-size limit, or an include file that is a pipe whose reader left,
  // then shows as a failed write, which is reported and rolled back, instead
  // of killing the program in the middle of a file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    interrupt_pipe[0] = interrupt_pipe[1] = -1;
  // Not restarted: nothing that waits is to go on waiting after an interrupt.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}
#endif

// The option that the option parser's message `what` names, or null.
const CLI::Option *option_named(const CLI::App &app, std::string_view what) {
  for (std::size_t at = what.find('-'); at != std::string_view::npos; at = what.find('-', at + 1)) {
    if (at > 0 && what[at - 1] != ' ')
      continue;
    std::string name(what.substr(at, what.find_first_of(" :=", at) - at));
    if (const CLI::Option *option = app.get_option_no_throw(name))
      return option;
  }
  return nullptr;
}

// What the option parser found wrong, in Kolvex's own words: the parser's
// are English only.
std::string parse_error_text(const CLI::App &app, const CLI::ParseError &error) {
  using kolvex::fill;
  using kolvex::own_text;
  // An unknown option is the news, also when it leaves no FILE.
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty())
    return fill(own_text("The following argument was not expected: %s"), extras.front());
  if (dynamic_cast<const CLI::RequiredError *>(&error))
    return own_text("FILE is required");
  if (const CLI::Option *option = option_named(app, error.what())) {
    const std::string name = option->get_name();
    if (dynamic_cast<const CLI::ConversionError *>(&error))
      return fill(own_text("%s takes no value"), name);
    if (option->count() > 1)
      return fill(own_text("%s is given more than once"), name);
    return fill(own_text("%s needs a value"), name);
  }
  return own_text("The options are not understood");
}

} // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  const kolvex::Language language = kolvex::host_language();
  interrupted_line = "kolvex-cli: " + kolvex::interrupted_text(language) + ".\n";
  catch_interrupts();

  kolvex::use_own_texts();
  using kolvex::own_text;

  CLI::App app(
      own_text("Writes one include file (.inc) per model (.t3d) from a template.\n"
               "One FILE with the extension .txt is a list file naming models line by line;\n"
               "the include files then go to its folder. Otherwise every FILE is a model and\n"
               "its include file goes beside it. With -r, a FILE that is a folder stands for\n"
               "every model in it and in the folders below it."),
      "kolvex-cli");
  // The help's own words, in the language of the rest.
  const std::shared_ptr<CLI::FormatterBase> formatter = app.get_formatter();
  formatter->label("Usage", own_text("Usage"));
  formatter->label("OPTIONS", own_text("OPTIONS"));
  formatter->label("Positionals", own_text("Positionals"));
  formatter->label("REQUIRED", own_text("REQUIRED"));
  formatter->label("TEMPLATE", own_text("TEMPLATE"));
  app.option_defaults()->group(own_text("Options"));
  app.set_help_flag("-h,--help", own_text("Print this help message and exit"));
  std::string template_source;
  bool dry_run = false, recursive = false;
  std::vector<std::string> paths;
  CLI::Option *template_option =
      app.add_option("-t,--template", template_source,
                     own_text("Template file ('-' for standard input); default: the built-in "
                              "template"))
          ->type_name("TEMPLATE");
  app.add_flag("-n,--dry-run", dry_run,
               own_text("Print each include file's path instead of writing it"));
  app.add_flag("-r,--recursive", recursive,
               own_text("A folder chooses its models and those of every folder below it"));
  app.add_option(own_text("FILE"), paths,
                 own_text("Models (.t3d), one list file (.txt) or, with -r, folders"))
      ->required()
      ->type_name("");
  app.set_version_flag("--version", "kolvex-cli " KOLVEX_VERSION,
                       own_text("Display program version information and exit"));
  // "/m/a.t3d" is a file, also on Windows.
  app.allow_windows_style_options(false);
  const kolvex::Rules rules = kolvex::host_rules();
  // What is wrong, and where to read more, as command-line tools say it.
  auto usage_error = [&](const std::string &message) {
    put_err("kolvex-cli: " + message + "\n" + own_text("Try 'kolvex-cli --help'.") + "\n");
    return 2;
  };
  std::vector<std::string> args = arguments(argc, argv);
#ifdef _WIN32
  // Windows programs answer "/?" and its kin with their help.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (kolvex::is_windows_help_spelling(args[i]))
      args[i] = "--help";
#endif
  std::vector<char *> arg_pointers;
  for (std::string &arg : args)
    arg_pointers.push_back(arg.data());
  try {
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() != 0)
      return usage_error(parse_error_text(app, e));
    // --help or --version, through the console's or the code page's way.
    Output output;
    std::string text = dynamic_cast<const CLI::CallForHelp *>(&e) ? app.help() : e.what();
    if (text.ends_with('\n'))
      text.pop_back();
    output.line(text);
    return output.finish(0);
  }
  // Every file is checked before anything is written, also in a dry run.
  std::vector<std::string> named;
  for (const std::string &argument : paths)
    for (std::string &path : kolvex::expand_wildcards(argument))
      named.push_back(kolvex::long_name(path)); // a short name as its long one
  // A stray folder in a script's arguments never starts a walk unasked.
  // One list file is one, whatever it names.
  const bool one_list = kolvex::is_list_file(named, rules);
  const std::vector<kolvex::Named> looks = kolvex::what_each_names(named);
  if (!recursive && !one_list)
    for (std::size_t i = 0; i < named.size(); ++i)
      if (looks[i] == kolvex::Named::folder)
        return usage_error(kolvex::folder_without_recursive_text(named[i], language) + ".");
  if (const std::string *refused = kolvex::first_naming_no_file(named, looks, rules, recursive))
    return usage_error(kolvex::names_no_file_text(*refused, language) + ".");
  if (template_option->count() != 0 && template_source != "-" &&
      !kolvex::has_file_name(template_source, rules))
    return usage_error(kolvex::names_no_file_text(template_source, language) + ".");

  kolvex::allow_open_files(); // a folder kept open for each folder written to
  kolvex::RealDisk fs(language);
#ifndef _WIN32
  fs.watch_interrupts(interrupt_pipe[0]);
#endif
  std::exception_ptr failure;
  try {
    // A folder's models are named below it as it was given.
    std::vector<std::string> files;
    bool folders = false;
    for (std::size_t i = 0; i < named.size(); ++i) {
      const bool folder = recursive && !one_list && looks[i] == kolvex::Named::folder;
      folders = folders || folder;
      files.push_back(folder ? named[i] : kolvex::argument_path(named[i]));
    }
    const bool list_file_mode = !folders && kolvex::is_list_file(files, rules);
    // The lines of a list file are taken one by one as they are cut, never
    // kept as a list, so the run needs little more than the file's bytes.
    std::string list_bytes;
    kolvex::ModelList models;
    if (list_file_mode)
      list_bytes = fs.read(files.front());
    else if (folders) {
      // Only an interrupt cancels, and until the first include file it
      // ends the program at once.
      bool chosen_list = false;
      if (std::optional<kolvex::Choice> chosen = kolvex::choose_items(
              files, fs, rules, chosen_list, kolvex::folder_search(fs, cancel)))
        models = std::move(chosen->models);
    } else
      for (const std::string &file : files)
        models.push_back(file);
    kolvex::Job job{
        .entries = list_file_mode ? kolvex::Entries::listed(list_bytes) : kolvex::Entries(models),
        .chosen_path = files.front(),
        .list_file_mode = list_file_mode,
        .rules = rules,
    };
    if (dry_run) {
      Output output;
      kolvex::for_each_include_path(job, fs,
                                    [&](const std::string &path) { return output.line(path); });
      return output.finish(0);
    }
    // The template's text is let go once it is worked out.
    job.file_template = [&] {
      kolvex::TemplateText text =
          read_template(fs, template_option->count() != 0 ? template_source : std::string(), rules);
      return kolvex::Template(text.bytes, rules.lead, std::move(text.refused));
    }();
    writing = true;
    failure = kolvex::run(job, fs, cancel).failure;
  } catch (...) {
    failure = std::current_exception();
  }
  // A write that an interrupt cut short fails; the interrupt is the news.
  if (failure && interrupted_status == 0) {
    put_err("kolvex-cli: " + cli_failure_text(failure, language) + '\n');
    return 1;
  }
  if (interrupted_status != 0) {
    std::cerr << interrupted_line;
    return interrupted_status;
  }
  return 0;
}
