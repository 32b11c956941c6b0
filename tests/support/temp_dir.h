// Private temporary directories for a test's files, and whole-file reads
// and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hc11::test {

// A private directory under the system's temporary directory ($TMPDIR on
// POSIX), removed with everything in it when the object goes, even where a
// test took away its permissions.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "hc11");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full name of `name` in the directory.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `content` to `name` in the directory, byte for byte.
  void write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The whole file, byte for byte; empty if it is missing.
std::string readFile(const std::string& path);
std::vector<std::uint8_t> readBinaryFile(const std::string& path);
// Writes `content`, byte for byte, over what the file held.
void writeFile(const std::string& path, const std::string& content);
// The same for bytes; throws when the file cannot be written.
void writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace hc11::test

namespace hc11::e2e {

using test::readBinaryFile;
using test::readFile;
using test::TempDir;
using test::writeBinaryFile;
using test::writeFile;

}  // namespace hc11::e2e
