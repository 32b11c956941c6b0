/*
 * Creates a randomly named directory that lives as long as its object, and reads and writes whole
 * files in binary mode. The readers return an empty result for a file that cannot be opened; of
 * the writers, writeBinaryFile checks its stream and throws.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace hc11::test {

TempDir::TempDir(const std::string& prefix) {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  // A name nobody else holds: create_directory fails on one that exists.
  for (int attempt = 0;; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
    path_ = base / (prefix + suffix);
    // An existing directory gives false and leads to another name, up to 101 tries; other errors,
    // such as a missing base, throw.
    if (std::filesystem::create_directory(path_)) break;
    if (attempt == 100) throw std::runtime_error("no fresh directory under " + base.string());
  }
  // Replaces whatever the umask left, so only the owner has access.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removing entries needs write and search permission on the directory, so these come back first.
  // The error_code overloads keep filesystem errors from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  writeFile(file(name), content);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& content) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace hc11::test
