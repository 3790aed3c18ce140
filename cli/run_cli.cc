/*
 * Runs the command-line program as a child process inside a temporary directory and hands back its
 * exit status, standard output and standard error. Input goes to a hidden file first, the child
 * has its three streams redirected to such files, and these are read back and removed once it has
 * ended. On Windows one call does it all; elsewhere starting and finishing are separate steps,
 * joined by the directory and a tag that must be the same in both. A run past its time limit is
 * killed and reported as -1.
 */
#include "cli/run_cli.h"

#include <filesystem>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/windows/wide.h"
#else
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace kolvex::testing {
namespace {

// The leading dot keeps these files apart from the ones a test makes, so a listing can skip them;
// with tag "2", "stdout" becomes ".stdout2". Runs that overlap in one directory need different
// tags.
std::string file_of(const TempDir &dir, std::string_view stream, std::string_view tag) {
  std::string name = ".";
  name.append(stream).append(tag);
  return dir / name;
}

void remove_streams(const TempDir &dir, std::string_view tag) {
  for (std::string_view stream : {"stdin", "stdout", "stderr"})
    std::filesystem::remove(file_of(dir, stream, tag));
}

} // namespace

#ifdef _WIN32
Outcome run_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input) {
  write_file(file_of(dir, "stdin", ""), input);
  char self[MAX_PATH];
  // The call fills `self` and returns its length before the string is built from both.
  std::string program(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
  program = program.substr(0, program.find_last_of('\\') + 1) + "kolvex-cli.exe";
  std::string command = "\"" + program + "\"";
  for (const std::string &arg : args)
    command += " \"" + arg + "\"";

  // The stream handles must be inheritable, or the child could not use them as its standard
  // streams.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  auto open = [&](std::string_view stream, DWORD access, DWORD disposition) {
    return CreateFileA(file_of(dir, stream, "").c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = open("stdin", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = open("stdout", GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = open("stderr", GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  // Stays 127 if the program never starts, the status that the POSIX child also exits with when it
  // cannot be executed.
  DWORD status = 127;
  // The arguments reach the program whole, as Explorer or a console gives them.
  std::wstring wide_command = to_wide(command);
  STARTUPINFOW wide_startup{};
  wide_startup.cb = sizeof wide_startup;
  wide_startup.dwFlags = startup.dwFlags;
  wide_startup.hStdInput = startup.hStdInput;
  wide_startup.hStdOutput = startup.hStdOutput;
  wide_startup.hStdError = startup.hStdError;
  // Wine now and then fails to start a program under load; a start that the
  // system refuses is tried again, and its reason kept if it never starts.
  bool started = false;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0)
      Sleep(200);
    // The command line is passed as a writable buffer because CreateProcessW may modify it.
    started = CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             to_wide(dir.path()).c_str(), &wide_startup, &process);
    if (!started)
      start_error = GetLastError();
  }
  if (started) {
    // A run that hangs is ended, and fails the test as one (-1).
    if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &status);
    } else {
      TerminateProcess(process.hProcess, 1);
      // Termination is asynchronous, so wait for the process to be gone before its output is read.
      WaitForSingleObject(process.hProcess, 10'000);
      status = static_cast<DWORD>(-1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // These handles do not share delete access, so they must be closed before the files can be
  // removed.
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    CloseHandle(handle);
  Outcome outcome{static_cast<int>(status), read_file(file_of(dir, "stdout", "")),
                  read_file(file_of(dir, "stderr", ""))};
  if (!started)
    outcome.err += "(kolvex-cli.exe did not start: error " + std::to_string(start_error) + ")";
  remove_streams(dir, "");
  return outcome;
}
#else
Outcome run_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input) {
  return finish_cli(dir, start_cli(dir, std::move(args), input));
}

pid_t start_cli(const TempDir &dir, std::vector<std::string> args, std::string_view input,
                std::string_view tag, const std::function<void()> &in_child) {
  write_file(file_of(dir, "stdin", tag), input);
  std::string in = file_of(dir, "stdin", tag), out = file_of(dir, "stdout", tag),
              err = file_of(dir, "stderr", tag);
  pid_t child = ::fork();
  if (child == 0) {
    // The stream files are opened after this change of directory, so their paths must not be
    // relative to the old one.
    if (::chdir(dir.path().c_str()) != 0)
      ::_exit(127);
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // Not the caller's locale: the messages are English unless `in_child`
    // sets a locale.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
      ::unsetenv(name);
    // Runs after the redirection and the clearing of the locale, so what it sets in the
    // environment reaches the program.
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
  // With WNOHANG, 0 means the child is still running, so this polls every 5 ms until it ends or
  // the deadline passes.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The -1 of a timeout is tested before the wait macros decode the status. A child ended by
  // signal 11 gives 139, as a shell would report it.
  Outcome outcome{status == -1          ? -1
                  : WIFEXITED(status)   ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1,
                  read_file(file_of(dir, "stdout", tag)), read_file(file_of(dir, "stderr", tag))};
  remove_streams(dir, tag);
  return outcome;
}
#endif

} // namespace kolvex::testing
