// kolvex-cli: writes include files for models or a list file, for scripts.
#include "core/generate.h"
#include "core/host.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string read_template(kolvex::FileSystem &fs, const std::string &source) {
  if (source.empty())
    return std::string(kolvex::built_in_template);
  if (source == "-")
    return kolvex::read_standard_input();
  return fs.read(source);
}

// Ctrl-C and the like. Before the first include file is opened nothing needs
// finishing, so the program ends at once; from then on the file being written
// is finished and the run stops before the next one.
constexpr char interrupted_text[] = "kolvex-cli: Interrupted.\n";
std::atomic<bool> writing{false};
std::atomic<int> interrupted_status{0};

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  if (!writing) {
    DWORD ignored;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupted_text, sizeof interrupted_text - 1,
              &ignored, nullptr);
    ExitProcess(130);
  }
  interrupted_status = 130;
  return TRUE;
}

void catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }
#else
void on_signal(int signal) {
  if (!writing) {
    ssize_t ignored = ::write(2, interrupted_text, sizeof interrupted_text - 1);
    (void)ignored;
    ::_exit(128 + signal);
  }
  interrupted_status = 128 + signal;
}

void catch_interrupts() {
  // A file-size limit then shows as a failed write, which is reported and
  // rolled back, instead of killing the program in the middle of a file.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  catch_interrupts();

  CLI::App app("Writes one include file (.inc) per model (.t3d) from a template.\n"
               "One FILE with the extension .txt is a list file naming models line by line;\n"
               "the include files then go to its folder. Otherwise every FILE is a model and\n"
               "its include file goes beside it.",
               "kolvex-cli");
  std::string template_source;
  bool dry_run = false;
  std::vector<std::string> paths;
  app.add_option("-t,--template", template_source,
                 "Template file ('-' for standard input); default: the built-in template");
  app.add_flag("-n,--dry-run", dry_run, "Print each include file's path instead of writing it");
  app.add_option("FILE", paths, "Models (.t3d) or one list file (.txt)")->required();
  app.set_version_flag("--version", "kolvex-cli " KOLVEX_VERSION);
  // "/m/a.t3d" is a file, also on Windows.
  app.allow_windows_style_options(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() != 0) {
      std::cerr << app.get_name() << ": " << e.what() << "\n"
                << app.help("", CLI::AppFormatMode::Normal);
      return 2;
    }
    return app.exit(e);
  }

  kolvex::RealFileSystem fs;
  const kolvex::Rules rules{kolvex::native_style, kolvex::host_lead_bytes()};
  try {
    std::vector<std::string> files;
    for (const std::string &argument : paths)
      for (const std::string &path : kolvex::expand_wildcards(argument))
        files.push_back(kolvex::argument_path(path));
    const kolvex::Choice choice = kolvex::choose_models(std::move(files), fs, rules);
    if (dry_run) {
      for (const std::string &entry : choice.models)
        std::cout << fs.full_path(kolvex::include_path_for(entry, choice.list_file_mode,
                                                           choice.chosen_path, rules))
                  << '\n';
      return std::cout.flush() ? 0 : 1;
    }
    const kolvex::Template compiled(read_template(fs, template_source), rules.lead);
    writing = true;
    kolvex::generate(choice, compiled, fs, rules,
                     [](size_t, size_t) { return interrupted_status == 0; });
  } catch (const std::bad_alloc &) {
    std::cerr << "kolvex-cli: Out of memory.\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "kolvex-cli: " << kolvex::report_text(e.what()) << '\n';
    return 1;
  }
  if (interrupted_status != 0) {
    std::cerr << interrupted_text;
    return interrupted_status;
  }
  return 0;
}
