/*
 * Gives tests real files on disk and a short way to run the generator over them. A TempDir
 * supplies the root, write_pack() fills it and returns the model paths to expect, and generate()
 * runs a Choice through a Disk. files_below() and read_file() then show what the folder holds.
 * TempDir must outlive every use of its paths, since its destructor deletes the tree.
 */
#include "host/testing/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include "host/windows/wide.h"

#include <windows.h>
#endif

namespace kolvex::testing {
namespace {

// Names in the tests are the program's: UTF-8 on Windows, bytes on POSIX.
std::filesystem::path native(const std::string &path) {
#ifdef _WIN32
  // A plain char string would be read in the ANSI code page here; char8_t marks it as UTF-8.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
  return path;
#endif
}

} // namespace

TempDir::TempDir(const std::string &parent) {
  std::random_device random;
  std::filesystem::path under =
      parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
  // create_directory() returns false for a folder that already exists, so a taken name only costs
  // another draw; a missing parent throws at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = under / ("kolvex-test-" + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  std::string path = path_ + host_separator + std::string(name);
  std::replace(path.begin(), path.end(), '/', host_separator);
  return path;
}

std::string message_of(const std::function<void()> &action) {
  try {
    action();
  } catch (const Error &e) {
    return e.what();
  }
  return "(no error)";
}

std::string read_file(const std::string &path) {
  std::ifstream in(native(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, std::string_view bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream failed, so this one check covers both; the destructor
  // would swallow a late flush error.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string &path) {
  std::error_code ignored;
  // The link itself is looked at, not its target, so a dangling link counts as existing.
  return std::filesystem::symlink_status(native(path), ignored).type() !=
         std::filesystem::file_type::not_found;
}

void make_folder(const std::string &path) { std::filesystem::create_directories(native(path)); }

std::vector<std::string> write_pack(const std::string &root) {
  auto at = [&](std::string_view name) {
    std::string path = root + host_separator + std::string(name);
    std::replace(path.begin(), path.end(), '/', host_separator);
    return path;
  };
  for (const char *folder : {"Stacja Łódź/budynki (stare)", "drzewa", "pusty"})
    make_folder(at(folder));
  // In each folder files come before subfolders, both in byte order: "Wiata" (W) before "peron"
  // (p), and "most.t3d" before the folder "Stacja Łódź".
  const std::vector<std::string> models{
      "most.t3d",
      "Stacja Łódź/Wiata.v2.final.t3d",
      "Stacja Łódź/peron [1].t3d",
      "Stacja Łódź/ŻÓŁW.T3D",
      "Stacja Łódź/budynki (stare)/a.b.c.t3d",
      "Stacja Łódź/budynki (stare)/dom 1.t3d",
      "drzewa/sosna.t3d",
      "drzewa/świerk.t3d",
  };
  // Written out of order, so that the order is the walk's.
  for (auto model = models.rbegin(); model != models.rend(); ++model)
    write_file(at(*model), "");
  for (const char *other : {"Stacja Łódź/opis.txt", "drzewa/kora.bmp", "most.t3d.bak"})
    write_file(at(other), "");
  return models;
}

bool pack_names_held() {
#ifdef _WIN32
  return GetACP() == 1250;
#else
  return true;
#endif
}

std::string in_code_page(std::string_view utf8) {
#ifdef _WIN32
  return to_code_page(to_wide(utf8), GetACP());
#else
  return std::string(utf8);
#endif
}

std::vector<std::string> files_below(const std::string &root) {
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(native(root))) {
    if (entry.is_directory())
      continue;
    const std::u8string relative = entry.path().lexically_relative(native(root)).generic_u8string();
    files.emplace_back(relative.begin(), relative.end());
  }
  // Iteration order is unspecified, hence the sort. Plain byte order differs from write_pack()'s:
  // "Stacja Łódź/peron [1].t3d" precedes "most.t3d" here.
  std::sort(files.begin(), files.end());
  return files;
}

size_t generate(const Choice &choice, bool list_file_mode, Template file_template, Disk &disk,
                const Rules &rules, const Progress &progress) {
  const Cancel going;
  const RunResult result =
      run({choice.models, choice.chosen_path, list_file_mode, std::move(file_template), rules},
          disk, going, progress);
  // run() hands back a failure in its result; rethrowing lets message_of() read it if it is an
  // Error.
  if (result.failure)
    std::rethrow_exception(result.failure);
  return result.tally.done();
}

} // namespace kolvex::testing
