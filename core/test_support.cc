/*
 * Gives tests a real folder of their own and helpers that write, read and probe files. The
 * constructor makes the folder and keeps its path, operator/ builds paths below it, and the
 * destructor deletes the tree.
 */
#include "core/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kolvex::testing {

TempDir::TempDir() {
  // mkdtemp() overwrites the six X's in place, so the pattern must be writable and holds the real
  // name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "kolvex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string &path) {
  std::error_code ignored;
  // The link itself is examined, so a dangling link counts as existing.
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

} // namespace kolvex::testing
