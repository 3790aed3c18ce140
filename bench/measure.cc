// kolvex-bench-measure: runs a command and writes its wall-clock time and
// peak memory to a file, as "SECONDS MAX_RSS_KIB". Needs nothing installed.
//
//   kolvex-bench-measure OUT COMMAND [ARG...]
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kolvex-bench-measure OUT COMMAND [ARG...]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("kolvex-bench-measure: fork");
    return 1;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("kolvex-bench-measure: exec");
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("kolvex-bench-measure: wait4");
    return 1;
  }
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  std::FILE *out = std::fopen(argv[1], "w");
  if (!out || std::fprintf(out, "%.6f %ld\n", seconds.count(), usage.ru_maxrss) < 0 ||
      std::fclose(out) != 0) {
    std::perror("kolvex-bench-measure: writing the result");
    return 1;
  }
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
