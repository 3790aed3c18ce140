// kolvex-cli: writes include files for models or a list file, for scripts.
#include "core/arguments.h"
#include "core/catalogue.h"
#include "core/encoding.h"
#include "core/generate.h"
#include "core/run.h"
#include "host/host.h"
#include "ui/summary.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
// Whether standard error is a console, where a line can be redrawn.
bool error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}
#else
std::vector<std::string> arguments(int argc, char **argv) { return {argv, argv + argc}; }
void put_out(std::string_view text) { std::cout << text; }
void put_err(std::string_view text) { std::cerr << text; }
bool error_is_terminal() { return ::isatty(2) == 1; }
#endif

// How far a long run is, on the terminal's last line: shown once the run has
// gone on for a second, redrawn at most four times a second, and wiped before
// anything else is written there. It is told before every file, so it looks
// at the clock only every eighth time.
class ProgressLine {
public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void operator()(size_t done, size_t total) {
    if (!shown_ || calls_++ % 8 != 0)
      return;
    const Clock::time_point now = Clock::now();
    if (now < next_)
      return;
    next_ = now + std::chrono::milliseconds(250);
    const std::string count = kolvex::ui::count_text(done, total);
    // Columns, not bytes: a group's no-break space is two bytes.
    size_t width = 0;
    for (char c : count)
      width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    std::string line = "\r" + count;
    if (width < width_)
      line.append(width_ - width, ' ');
    width_ = std::max(width, width_);
    put_err(line);
  }

  void clear() {
    if (width_ == 0)
      return;
    put_err("\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
  }

private:
  const bool shown_;
  size_t calls_ = 0;
  Clock::time_point next_ = Clock::now() + std::chrono::seconds(1);
  size_t width_ = 0; // the columns drawn, 0 when nothing is
};

// The run's summary in Kolvex's own words for the user's language.
kolvex::ui::SummaryWords summary_words() {
  using kolvex::own_text;
  return {own_text("Done."),           own_text("Cancelled."),
          own_text("Failed."),         own_text("Include files written: %s"),
          own_text(", unchanged: %s"), own_text(", repeated: %s"),
          own_text(", failed: %s"),    own_text(", skipped: %s")};
}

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
  std::string template_source, names_source;
  bool dry_run = false, recursive = false, keep_going = false, quiet = false, verbose = false,
       null_separated = false;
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
  app.add_flag("-k,--keep-going", keep_going,
               own_text("Report an include file that fails and go on with the next"));
  app.add_flag("-q,--quiet", quiet, own_text("Show no progress on a terminal"));
  app.add_flag("-v,--verbose", verbose,
               own_text("Print a summary of the run on standard error at the end"));
  CLI::Option *names_option =
      app.add_option("--files-from", names_source,
                     own_text("Models named one a line in FILE ('-' for standard input)"))
          ->type_name(own_text("FILE"));
  app.add_flag("-0,--null", null_separated,
               own_text("The names of --files-from end in NUL bytes, not line breaks"));
  // Not required of the parser: names from a file may stand in for it.
  app.add_option(own_text("FILE"), paths,
                 own_text("Models (.t3d), one list file (.txt) or, with -r, folders"))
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
  const bool names_given = names_option->count() != 0;
  if (paths.empty() && !names_given)
    return usage_error(own_text("FILE is required"));
  if (names_given && names_source == "-" && template_option->count() != 0 && template_source == "-")
    return usage_error(own_text("--files-from and --template cannot both read standard input"));
  for (const auto &[given, source] :
       {std::pair{template_option->count() != 0, &template_source}, {names_given, &names_source}})
    if (given && *source != "-" && !kolvex::has_file_name(*source, rules))
      return usage_error(kolvex::names_no_file_text(*source, language) + ".");
  // Every file is checked before anything is written, also in a dry run.
  std::vector<std::string> named;
  for (const std::string &argument : paths)
    for (std::string &path : kolvex::expand_wildcards(argument))
      named.push_back(kolvex::long_name(path)); // a short name as its long one
  // A stray folder in a script's arguments never starts a walk unasked.
  // One list file is one, whatever it names; names from a file are models.
  const bool one_list = !names_given && kolvex::is_list_file(named, rules);
  // The argument rule for one name, given what the system found there: why
  // it is refused, or nothing.
  auto refusal = [&](const std::string &path, kolvex::Named found) -> std::string {
    const bool folder = found == kolvex::Named::folder;
    if (folder && !recursive)
      return kolvex::folder_without_recursive_text(path, language) + ".";
    if (!folder && (!kolvex::has_file_name(path, rules) || found != kolvex::Named::file))
      return kolvex::names_no_file_text(path, language) + ".";
    return {};
  };
  // The first refusal among names, each looked at once.
  auto first_refusal = [&](const std::vector<std::string> &paths) -> std::string {
    const std::vector<kolvex::Named> looks = kolvex::what_each_names(paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (std::string why = refusal(paths[i], looks[i]); !why.empty())
        return why;
    return {};
  };
  if (!names_given) {
    const std::vector<kolvex::Named> looks = kolvex::what_each_names(named);
    if (!recursive && !one_list)
      for (std::size_t i = 0; i < named.size(); ++i)
        if (looks[i] == kolvex::Named::folder)
          return usage_error(kolvex::folder_without_recursive_text(named[i], language) + ".");
    if (const std::string *refused = kolvex::first_naming_no_file(named, looks, rules, recursive))
      return usage_error(kolvex::names_no_file_text(*refused, language) + ".");
  } else if (std::string why = first_refusal(named); !why.empty())
    return usage_error(why);

  kolvex::allow_open_files(); // a folder kept open for each folder written to
  kolvex::RealDisk fs(language);
#ifndef _WIN32
  fs.watch_interrupts(interrupt_pipe[0]);
#endif
  std::exception_ptr failure;
  std::optional<kolvex::RunResult> result;
  size_t total = 0;
  ProgressLine progress(!quiet && error_is_terminal());
  try {
    // The names from a file, read whole before anything is written; until
    // then an interrupt ends the program at once, also while it waits for a
    // pipe. Each is held to the argument rule, and only then kept.
    std::string names_bytes;
    size_t names = 0, names_size = 0;
    if (names_given) {
      names_bytes = names_source == "-" ? kolvex::read_standard_input() : fs.read(names_source);
      // The names up to one that holds a NUL byte, which is refused after
      // any before it.
      std::vector<std::string> given;
      bool nul = false;
      kolvex::for_each_named_file(names_bytes, rules, null_separated, [&](std::string_view name) {
        if (name.find('\0') != std::string_view::npos) {
          nul = true;
          return false;
        }
        given.push_back(kolvex::long_name(std::string(name)));
        ++names, names_size += name.size();
        return true;
      });
      std::string refused = first_refusal(given);
      if (refused.empty() && nul)
        refused = kolvex::fill(own_text("\"%s\" holds a NUL byte; -0 reads names that "
                                        "end in one"),
                               names_source == "-" ? "-" : names_source);
      if (!refused.empty())
        return usage_error(refused);
    }
    // The models, or a list file's bytes. A folder's models are named below
    // it as it was given; its walk stops only at an interrupt, which until
    // the first include file ends the program at once.
    std::string list_bytes;
    kolvex::ModelList models;
    const kolvex::FolderSearch search = kolvex::folder_search(fs, cancel);
    auto add = [&](const std::string &path) {
      if (!recursive || one_list || !kolvex::is_existing_folder(path))
        return models.push_back(kolvex::argument_path(path));
      const size_t before = models.size();
      search.walk(path, [&](std::string_view model) { models.push_back(model); });
      if (models.size() == before && !cancel.requested())
        throw kolvex::Error(kolvex::no_models_text(path, language));
    };
    if (one_list)
      list_bytes = fs.read(kolvex::argument_path(named.front()));
    else {
      // As many entries as are named, and room for the "./" before a name
      // alone: a list of their size grows in one step.
      for (const std::string &path : named)
        names_size += path.size();
      models.reserve(named.size() + names, names_size + 2 * (named.size() + names));
      for (const std::string &path : named)
        add(path);
      kolvex::for_each_named_file(names_bytes, rules, null_separated, [&](std::string_view name) {
        add(kolvex::long_name(std::string(name)));
        return true;
      });
      std::string().swap(names_bytes);
    }
    kolvex::Job job{
        .entries = one_list ? kolvex::Entries::listed(list_bytes) : kolvex::Entries(models),
        .chosen_path = one_list         ? kolvex::argument_path(named.front())
                       : models.empty() ? std::string()
                                        : std::string(models.front()),
        .list_file_mode = one_list,
        .rules = rules,
        .keep_going = keep_going,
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
    if (verbose)
      total = job.entries.count(rules);
    writing = true;
    // Each failure of a run that keeps going is told as it happens; one that
    // an interrupt cut short is not news.
    auto failed = [&](const std::exception_ptr &one) {
      if (interrupted_status != 0)
        return;
      progress.clear();
      put_err("kolvex-cli: " + cli_failure_text(one, language) + '\n');
    };
    result = kolvex::run(job, fs, cancel, std::ref(progress), failed);
    failure = result->failure;
  } catch (...) {
    failure = std::current_exception();
  }
  progress.clear();
  // A write that an interrupt cut short fails; the interrupt is the news.
  if (failure && interrupted_status == 0)
    put_err("kolvex-cli: " + cli_failure_text(failure, language) + '\n');
  if (interrupted_status != 0)
    put_err(interrupted_line);
  const bool any_failed = failure || (result && result->tally.failed > 0);
  if (verbose && result) {
    using kolvex::ui::Ending;
    const Ending ending = interrupted_status != 0 || result->cancelled ? Ending::cancelled
                          : any_failed                                 ? Ending::failed
                                                                       : Ending::done;
    put_err(kolvex::ui::summary_text(ending, result->tally, total, summary_words()) + '\n');
  }
  if (interrupted_status != 0)
    return interrupted_status;
  return any_failed ? 1 : 0;
}
