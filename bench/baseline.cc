// kolvex-bench-baseline: writes the same include files as kolvex-cli, with as
// few system calls as a plain program needs and none of kolvex-cli's care for
// the old files. The yardstick in bench/run.
//
//   kolvex-bench-baseline [--threads N] MODE LIST.txt       the list file's models, into its folder
//   kolvex-bench-baseline [--threads N] MODE -r FOLDER      every model beneath FOLDER, beside it
//   kolvex-bench-baseline [--threads N] MODE --models FILE  the model paths of FILE's lines, beside
//   each
//
//   MODE create    open(O_CREAT|O_TRUNC), write, close
//   MODE replace   open(temp, O_CREAT|O_EXCL), write, close, rename
//   MODE rewrite   open(O_TRUNC), write, close
//
// With --threads N (default 1), N threads take the models as they come, in no
// order: the pool floor. One thread writes them in the order given.
#include "core/folders.h"
#include "core/generate.h"
#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Every model beneath a folder, as the dialog's filter shows them, in no
// particular order: the fewest calls a walk needs (one read of each folder,
// a look only where the kind is not given).
void walk(const std::string &folder, std::vector<std::string> &models) {
  DIR *dir = ::opendir(folder.c_str());
  if (!dir)
    fail("opendir", folder);
  while (const dirent *entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::string path = folder + "/" + entry->d_name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // A link counts for the file it leads to; links to folders are not followed.
      const bool link = type == DT_LNK;
      struct stat st {};
      if (::fstatat(dirfd(dir), entry->d_name, &st, link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) && !link ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR)
      walk(path, models);
    else if (type == DT_REG && kolvex::is_model_name(entry->d_name))
      models.push_back(std::move(path));
  }
  ::closedir(dir);
}

} // namespace

int main(int argc, char **argv) {
  const char *usage = "usage: kolvex-bench-baseline [--threads N] create|replace|rewrite "
                      "(LIST.txt | -r FOLDER | --models FILE)\n";
  std::vector<std::string_view> args(argv + 1, argv + argc);
  unsigned threads = 1;
  if (args.size() >= 2 && args[0] == "--threads") {
    threads = static_cast<unsigned>(std::atoi(std::string(args[1]).c_str()));
    args.erase(args.begin(), args.begin() + 2);
  }
  Mode mode;
  if (threads < 1 || (args.size() != 2 && args.size() != 3)) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (args[0] == "create")
    mode = Mode::create;
  else if (args[0] == "replace")
    mode = Mode::replace;
  else if (args[0] == "rewrite")
    mode = Mode::rewrite;
  else {
    std::fputs(usage, stderr);
    return 2;
  }
  const bool tree = args.size() == 3 && args[1] == "-r";
  const bool paths = args.size() == 3 && args[1] == "--models";
  if (args.size() == 3 && !tree && !paths) {
    std::fputs(usage, stderr);
    return 2;
  }

  kolvex::RealDisk fs;
  const kolvex::Rules rules{kolvex::Style::posix, {}};
  std::string chosen;
  std::string bytes_of_list;
  std::vector<std::string> walked;
  std::vector<std::string_view> models;
  try {
    chosen = fs.full_path(std::string(args.back()));
    if (tree) {
      walk(chosen, walked);
    } else if (paths) {
      // One model path a line, from the current folder as given.
      bytes_of_list = fs.read(chosen);
      const std::string here = fs.full_path(".");
      std::string_view rest = bytes_of_list;
      while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty())
          walked.push_back(line[0] == '/' ? std::string(line) : here + "/" + std::string(line));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
    } else {
      bytes_of_list = fs.read(chosen);
      kolvex::for_each_listed_model(bytes_of_list, rules, [&](std::string_view entry) {
        models.push_back(entry);
        return true;
      });
    }
  } catch (const kolvex::Error &e) {
    std::fprintf(stderr, "kolvex-bench-baseline: %s\n", e.what());
    return 1;
  }
  if (tree || paths)
    models.assign(walked.begin(), walked.end());

  const bool list_mode = !tree && !paths;
  const kolvex::Template compiled(kolvex::built_in_template);
  // Models are taken in runs of this many, so that threads seldom meet at the counter.
  constexpr size_t batch = 64;
  std::atomic<size_t> next{0};
  auto writer = [&](unsigned id) {
    // One temporary name a thread and folder: each rename takes it away again.
    const std::string temporary_name = "/.kolvex-bench-" + std::to_string(id);
    std::string buffer;
    std::string temporary;
    for (;;) {
      size_t first = next.fetch_add(batch);
      if (first >= models.size())
        return;
      size_t last = std::min(models.size(), first + batch);
      for (size_t i = first; i < last; ++i) {
        const kolvex::IncludeFile include =
            kolvex::include_file_for(models[i], list_mode, chosen, rules);
        std::string_view bytes = compiled.render(include.base, buffer);
        switch (mode) {
        case Mode::create:
          write_file(include.path, O_WRONLY | O_CREAT | O_TRUNC, bytes);
          break;
        case Mode::rewrite:
          write_file(include.path, O_WRONLY | O_TRUNC, bytes);
          break;
        case Mode::replace:
          temporary.assign(kolvex::folder_part(include.path, rules));
          temporary += temporary_name;
          write_file(temporary, O_WRONLY | O_CREAT | O_EXCL, bytes);
          if (::rename(temporary.c_str(), include.path.c_str()) != 0)
            fail("rename", include.path);
          break;
        }
      }
    }
  };
  if (threads == 1) {
    writer(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned id = 0; id < threads; ++id)
      pool.emplace_back(writer, id);
    for (std::thread &thread : pool)
      thread.join();
  }
  return 0;
}
