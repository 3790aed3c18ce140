// kolvex-cli: writes include files for models or a list file, for scripts.
#include "core/generate.h"
#include "core/host.h"

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <iterator>

namespace {

std::string read_template(kolvex::FileSystem &fs, const std::string &source) {
  if (source.empty())
    return std::string(kolvex::built_in_template);
  if (source == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
  return fs.read(source);
}

} // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");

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
    for (std::string &path : paths)
      path = fs.full_path(path);
    const kolvex::Choice choice = kolvex::choose_models(std::move(paths), fs, rules);
    if (dry_run) {
      for (const std::string &entry : choice.models)
        std::cout << kolvex::include_path_for(entry, choice.list_file_mode, choice.chosen_path,
                                              rules)
                  << '\n';
      return std::cout.flush() ? 0 : 1;
    }
    kolvex::generate(choice, kolvex::Template(read_template(fs, template_source), rules.lead), fs,
                     rules);
  } catch (const kolvex::Error &e) {
    std::cerr << "kolvex-cli: " << kolvex::report_text(e.what()) << '\n';
    return 1;
  }
  return 0;
}
