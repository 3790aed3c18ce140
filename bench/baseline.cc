// kolvex-bench-baseline: writes the same include files as kolvex-cli for a
// list file, with as few system calls as a plain program needs and none of
// kolvex-cli's care for the old files. The yardstick in bench/run.
//
//   kolvex-bench-baseline create  LIST.txt   open(O_CREAT|O_TRUNC), write, close
//   kolvex-bench-baseline replace LIST.txt   open(temp, O_CREAT|O_EXCL), write, close, rename
//   kolvex-bench-baseline rewrite LIST.txt   open(O_TRUNC), write, close
#include "core/generate.h"
#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

enum class Mode { create, replace, rewrite };

[[noreturn]] void fail(const std::string &what, const std::string &path) {
  std::fprintf(stderr, "kolvex-bench-baseline: %s %s: %s\n", what.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

void write_all(int fd, std::string_view bytes, const std::string &path) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      fail("write", path);
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

void write_file(const std::string &path, int flags, std::string_view bytes) {
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0)
    fail("open", path);
  write_all(fd, bytes, path);
  if (::close(fd) != 0)
    fail("close", path);
}

} // namespace

int main(int argc, char **argv) {
  std::string_view mode_name = argc == 3 ? argv[1] : "";
  Mode mode;
  if (mode_name == "create")
    mode = Mode::create;
  else if (mode_name == "replace")
    mode = Mode::replace;
  else if (mode_name == "rewrite")
    mode = Mode::rewrite;
  else {
    std::fprintf(stderr, "usage: kolvex-bench-baseline create|replace|rewrite LIST.txt\n");
    return 2;
  }

  kolvex::RealDisk fs;
  const kolvex::Rules rules{kolvex::Style::posix, {}};
  kolvex::ModelList models;
  std::string list;
  try {
    list = fs.full_path(argv[2]);
    models = kolvex::list_models(fs.read(list), rules);
  } catch (const kolvex::Error &e) {
    std::fprintf(stderr, "kolvex-bench-baseline: %s\n", e.what());
    return 1;
  }

  const kolvex::Template compiled(kolvex::built_in_template);
  // One temporary name serves every file: each rename takes it away again.
  const std::string temporary = std::string(kolvex::folder_part(list, rules)) + "/.kolvex-bench";
  std::string buffer;
  for (std::string_view entry : models) {
    std::string_view bytes = compiled.render(kolvex::base_name(entry, rules), buffer);
    std::string path = kolvex::include_path_for(entry, true, list, rules);
    switch (mode) {
    case Mode::create:
      write_file(path, O_WRONLY | O_CREAT | O_TRUNC, bytes);
      break;
    case Mode::rewrite:
      write_file(path, O_WRONLY | O_TRUNC, bytes);
      break;
    case Mode::replace:
      write_file(temporary, O_WRONLY | O_CREAT | O_EXCL, bytes);
      if (::rename(temporary.c_str(), path.c_str()) != 0)
        fail("rename", path);
      break;
    }
  }
  return 0;
}
