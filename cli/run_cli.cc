#include "cli/run_cli.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kolvex::testing {
namespace {

std::string file_of(const TempDir &dir, std::string_view stream, std::string_view tag) {
  return dir / ("." + std::string(stream) + std::string(tag));
}

} // namespace

pid_t start_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input,
                std::string_view tag, const std::function<void()> &in_child) {
  write_file(file_of(dir, "stdin", tag), input);
  std::string in = file_of(dir, "stdin", tag), out = file_of(dir, "stdout", tag),
              err = file_of(dir, "stderr", tag);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0)
      ::_exit(127);
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    if (in_child)
      in_child();
    std::vector<char *> argv{const_cast<char *>(KOLVEX_CLI)};
    for (std::string &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(KOLVEX_CLI, argv.data());
    ::_exit(127);
  }
  return child;
}

Outcome finish_cli(const TempDir &dir, pid_t child, std::string_view tag, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Outcome outcome{status == -1          ? -1
                  : WIFEXITED(status)   ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1,
                  read_file(file_of(dir, "stdout", tag)), read_file(file_of(dir, "stderr", tag))};
  for (std::string_view stream : {"stdin", "stdout", "stderr"})
    std::filesystem::remove(file_of(dir, stream, tag));
  return outcome;
}

} // namespace kolvex::testing
