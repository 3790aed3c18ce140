// The host's answers that are not about writing files: its rules, the
// user's language and what a command-line argument names.
#include "host/host.h"
#include "core/arguments.h"
#include "core/encoding.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace kolvex {

Rules host_rules() { return {native_style, host_lead_bytes(), host_code_page()}; }

Language host_language() {
  // The locale of messages, as setlocale() picks it: the first one set.
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char *value = std::getenv(name); value && *value)
      return language_of_locale(value);
  return Language::english;
}

const CodePage *host_code_page() { return nullptr; }

std::string long_name(const std::string &path) { return path; }

bool is_existing_file(const std::string &path) {
  struct stat found;
  return ::fstatat(AT_FDCWD, path.c_str(), &found, 0) == 0 && !S_ISDIR(found.st_mode);
}

namespace {

// The look of is_existing_file() and is_existing_folder(): `name` in `folder`.
Named named_in(int folder, const char *name) {
  struct stat found;
  if (::fstatat(folder, name, &found, 0) != 0)
    return Named::nothing;
  return S_ISDIR(found.st_mode) ? Named::folder : Named::file;
}

// A folder opened for looking at names in it, closed when it goes.
struct HeldFolder {
  explicit HeldFolder(int opened) : fd(opened) {}
  HeldFolder(const HeldFolder &) = delete;
  HeldFolder &operator=(const HeldFolder &) = delete;
  ~HeldFolder() {
    if (fd >= 0)
      ::close(fd);
  }
  int fd;
};

// The folder part of `path` and its name, when a look at the name inside the
// folder finds what a look by the whole path would: the name is not empty,
// and the path not too long for the kernel. A name alone is in the current
// folder, "". ("." and ".." inside the folder are what the kernel finds too.)
//   "d/a.t3d" => {"d", "a.t3d"};  "a.t3d" => {"", "a.t3d"};  "/a" => {"/", "a"};  "d/" => none
std::optional<std::pair<std::string_view, std::string_view>>
folder_and_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || path.size() >= PATH_MAX)
    return std::nullopt;
  if (slash == std::string_view::npos)
    return std::pair{std::string_view(), name};
  return std::pair{path.substr(0, slash == 0 ? 1 : slash), name};
}

// What an entry of a listing names, by the type the listing gives: none for
// a link, which a look follows, or where the file system gives no type.
std::optional<Named> named_by_type(unsigned char type) {
  switch (type) {
  case DT_DIR:
    return Named::folder;
  case DT_REG:
  case DT_CHR:
  case DT_BLK:
  case DT_FIFO:
  case DT_SOCK:
    return Named::file;
  default:
    return std::nullopt;
  }
}

// From this many paths of one folder in a row on, their names are found in
// the folder's listing, which the kernel gives hundreds of names a call,
// instead of by a look each.
constexpr std::size_t listed_row = 64;

// Fills in `named` for the names of `names` that folder `fd`'s listing
// holds, reading no more of it than a few times as many entries.
void named_from_listing(int fd, const std::vector<std::string_view> &names,
                        std::vector<std::optional<Named>> &named) {
  std::unordered_map<std::string_view, std::size_t> wanted;
  wanted.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!named[i])
      wanted.emplace(names[i], i);
  std::size_t budget = 4 * names.size() + 256;
  alignas(8) char buffer[64 * 1024];
  while (!wanted.empty() && budget > 0) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0)
      return;
    for (long at = 0; at < got; --budget) {
      // The kernel's record: inode, offset, length, type, then the name.
      const char *record = buffer + at;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);
      at += length;
      if (auto found = wanted.find(record + 19); found != wanted.end()) {
        named[found->second] = named_by_type(static_cast<unsigned char>(record[18]));
        wanted.erase(found);
      }
    }
  }
}

// Looks at two or more names in one folder, `folder` ("" for the current
// one): `named` gets what each names, or stays unknown where the folder
// cannot be opened.
void look_in_folder(std::string_view folder, const std::vector<std::string_view> &names,
                    std::vector<std::optional<Named>> &named) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  // Listing needs the folder open for reading; looking, only found.
  bool listed = names.size() >= listed_row;
  int fd = -1;
  if (listed)
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listed = false;
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  HeldFolder held(fd);
  if (fd < 0)
    return;
  // The first name found, or found missing, proves that the folder may be
  // searched: its listing then tells what a look would.
  struct stat found;
  if (::fstatat(fd, names[0].data(), &found, 0) == 0)
    named[0] = S_ISDIR(found.st_mode) ? Named::folder : Named::file;
  else if (errno == ENOENT)
    named[0] = Named::nothing;
  else
    listed = false;
  if (listed)
    named_from_listing(fd, names, named);
  for (std::size_t i = 1; i < names.size(); ++i)
    if (!named[i])
      named[i] = named_in(fd, names[i].data());
}

// The paths of one folder, in their order.
struct InFolder {
  std::string_view folder;
  std::vector<std::size_t> at;
  std::vector<std::string_view> names;
};

} // namespace

std::vector<Named> what_each_names(const std::vector<std::string> &paths) {
  // The paths are looked at folder by folder, each folder opened once: the
  // kernel walks its path, ".." and links as it always does, and each name
  // is one step from there. A folder named once, one that cannot be opened,
  // a name that is none and a path too long for the kernel are looked at by
  // the whole path.
  std::vector<InFolder> folders;
  std::unordered_map<std::string_view, std::size_t> folder_at;
  std::size_t last = 0; // the folder of the path before, most often this one's
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto split = folder_and_name(paths[i]);
    if (!split)
      continue;
    if (folders.empty() || folders[last].folder != split->first) {
      auto [at, added] = folder_at.emplace(split->first, folders.size());
      if (added)
        folders.push_back({split->first, {}, {}});
      last = at->second;
    }
    folders[last].at.push_back(i);
    folders[last].names.push_back(split->second);
  }
  std::vector<std::optional<Named>> found(paths.size());
  std::vector<std::optional<Named>> named_here;
  for (const InFolder &in : folders) {
    if (in.names.size() < 2)
      continue;
    named_here.assign(in.names.size(), std::nullopt);
    look_in_folder(in.folder, in.names, named_here);
    for (std::size_t i = 0; i < in.at.size(); ++i)
      found[in.at[i]] = named_here[i];
  }
  std::vector<Named> named;
  named.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    named.push_back(found[i] ? *found[i] : named_in(AT_FDCWD, paths[i].c_str()));
  return named;
}

void allow_open_files() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, LinuxDisk::open_files_for_most_folders);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

} // namespace kolvex
