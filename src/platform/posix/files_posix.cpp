#include "platform/posix/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace hc11 {

ErrorCode fileErrorCode(int error) {
  switch (error) {
    case ENOENT: return 53;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EROFS: return 70;
    case EMFILE:
    case ENFILE: return 67;
    case EIO: return 57;
    case ENOSPC: return 61;
    case ENAMETOOLONG: return 64;
    default: return 75;
  }
}

namespace {

// One open descriptor with a read buffer.
class Reader {
 public:
  Reader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~Reader() { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next byte, or -1 at the end.
  int get() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  // The next byte without taking it, or -1 at the end.
  int peek() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail("rewinding");
    pos_ = len_ = 0;
  }
  const std::string& name() const { return name_; }

 private:
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno != EINTR) fail("reading");
    }
  }
  [[noreturn]] void fail(const char* what) {
    const int error = errno;
    throw PlatformFailure{fileErrorCode(error), std::string(what) + " " + name_, std::strerror(error)};
  }

  int fd_;
  std::string name_;
  char buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
};

class PosixTextFile : public TextFile {
 public:
  explicit PosixTextFile(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

  std::string readLine() override {
    if (ended_) throw endOfFile();
    std::string line;
    bool any = false;
    for (;;) {
      int c = next();
      if (c < 0) {
        ended_ = true;
        if (!any) throw endOfFile();
        break;
      }
      any = true;
      if (c == '\r') {
        // An LF straight after the CR belongs to the line end.
        if (peekNext() == '\n') next();
        break;
      }
      line += static_cast<char>(c);
    }
    ++lineNumber_;
    return line;
  }

  void rewind() override {
    reader_->rewind();
    ended_ = false;
    lineNumber_ = 0;
  }

  int lineNumber() const override { return lineNumber_; }

 private:
  // The next character, NULs dropped, -1 at the end or at a Ctrl-Z.
  int next() {
    for (;;) {
      int c = reader_->get();
      if (c == 0x1A) c = -1;
      if (c < 0) ended_ = true;
      if (c != 0) return c;
    }
  }
  int peekNext() {
    for (;;) {
      int c = reader_->peek();
      if (c != 0) return c == 0x1A ? -1 : c;
      reader_->get();
    }
  }
  PlatformFailure endOfFile() const {
    return PlatformFailure{62, "reading " + reader_->name(), "no line is left"};
  }

  std::unique_ptr<Reader> reader_;
  bool ended_ = false;
  int lineNumber_ = 0;
};

class PosixBinaryFile : public BinaryFile {
 public:
  explicit PosixBinaryFile(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
  std::optional<std::uint8_t> readByte() override {
    const int c = reader_->get();
    if (c < 0) {
      atEnd_ = true;
      return std::nullopt;
    }
    return static_cast<std::uint8_t>(c);
  }
  bool atEnd() const override { return atEnd_; }

 private:
  std::unique_ptr<Reader> reader_;
  bool atEnd_ = false;
};

[[noreturn]] void openFailure(int error, const std::string& name, const std::string& detail = "") {
  throw PlatformFailure{fileErrorCode(error), "opening " + name,
                        detail.empty() ? std::strerror(error) : detail};
}

}  // namespace

namespace {

// Finds `name` in `directory` without regard to case; an exact match wins.
std::string findName(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) openFailure(errno == ENOENT ? ENOTDIR : errno, name);
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (matches.empty()) openFailure(ENOENT, name);
  if (std::find(matches.begin(), matches.end(), name) != matches.end()) return name;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

std::unique_ptr<Reader> openReader(const std::string& directory, const std::string& name) {
  const std::string found = findName(directory, name);
  const std::string path = directory + "/" + found;
  // O_NONBLOCK so that a FIFO of that name cannot hang the open; only
  // regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) openFailure(errno, found);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    openFailure(error, found, "not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<Reader>(fd, found);
}

}  // namespace

std::unique_ptr<TextFile> PosixFiles::openText(const std::string& name) {
  return std::make_unique<PosixTextFile>(openReader(directory_, name));
}

std::unique_ptr<BinaryFile> PosixFiles::openBinary(const std::string& name) {
  return std::make_unique<PosixBinaryFile>(openReader(directory_, name));
}

}  // namespace hc11
