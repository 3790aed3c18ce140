// The built kolvex-cli as a child process, for the tests.
#pragma once

#include "host/testing/test_support.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kolvex::testing {

struct Outcome {
  int status; // the exit status; 128 + the signal that ended it; -1 when it hung
  std::string out, err;
};

/// Runs kolvex-cli in `dir` with `args`, `input` on its standard input. On
/// Windows it is the kolvex-cli.exe beside the test program.
Outcome run_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input = "");

#ifndef _WIN32
/// Starts kolvex-cli as run_cli() does; `in_child` runs in the child just
/// before the program starts. `tag` keeps the files of runs at the same time
/// apart.
pid_t start_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input = "",
                std::string_view tag = "", const std::function<void()> &in_child = {});

/// Waits for a run started with the same `tag`, at most `seconds`; one that
/// takes longer is killed.
Outcome finish_cli(const TempDir &dir, pid_t child, std::string_view tag = "", int seconds = 60);
#endif

} // namespace kolvex::testing
