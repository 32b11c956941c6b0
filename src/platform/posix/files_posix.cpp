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

#include "platform/text_lines.h"

namespace hc11 {

ErrorCode fileErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return 53;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EROFS:
      return 70;
    case EMFILE:
    case ENFILE:
      return 67;
    case EIO:
      return 57;
    case ENOSPC:
      return 61;
    case ENAMETOOLONG:
      return 64;
    default:
      return 75;
  }
}

namespace {

[[noreturn]] void openFailure(int error, const std::string& name, const std::string& detail = "") {
  throw PlatformFailure{fileErrorCode(error), "opening " + name,
                        detail.empty() ? std::strerror(error) : detail};
}

// The names in `directory` equal to `name` without regard to case, sorted.
std::vector<std::string> matchingNames(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) openFailure(errno == ENOENT ? ENOTDIR : errno, name);
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(matches.begin(), matches.end());
  return matches;
}

// Finds `name` in `directory` without regard to case: the exact name, or
// else the one name that differs from it only in case. Two or more of those
// and not the exact one leave no file that can be chosen without a guess
// (a stale copy saved in another case looks just like the right one).
std::string findName(const std::string& directory, const std::string& name) {
  const std::vector<std::string> matches = matchingNames(directory, name);
  if (matches.empty()) openFailure(ENOENT, name);
  if (std::find(matches.begin(), matches.end(), name) != matches.end()) return name;
  if (matches.size() > 1)
    openFailure(ENOENT, name,
                "no file is named " + name + " exactly, and " + listText(matches) +
                    " differ from it only in case");
  return matches.front();
}

// One open descriptor with a read buffer.
class Reader : public ByteSource {
 public:
  Reader(int fd, std::string directory, std::string asked, std::string name, Waiter* waiter)
      : fd_(fd),
        directory_(std::move(directory)),
        asked_(std::move(asked)),
        name_(std::move(name)),
        waiter_(waiter) {}
  ~Reader() override { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int get() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int peek() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail("rewinding");
    pos_ = len_ = 0;
  }
  const std::string& name() const override { return name_; }

  // The name is looked up again as an open would; the file it leads to is
  // another one when its device and inode differ from the open file's.
  bool replaced() const override {
    std::string found;
    try {
      found = findName(directory_, asked_);
    } catch (const PlatformFailure&) {
      return true;
    }
    struct stat named {};
    struct stat opened {};
    if (::stat((directory_ + "/" + found).c_str(), &named) != 0 || ::fstat(fd_, &opened) != 0)
      return true;
    return named.st_dev != opened.st_dev || named.st_ino != opened.st_ino;
  }

 private:
  bool fill() {
    // A file of gigabytes takes minutes to read; a signal that ends the run
    // is seen between two reads.
    if (waiter_ != nullptr) waiter_->endIfSignalled();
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
    throw PlatformFailure{fileErrorCode(error), std::string(what) + " " + name_,
                          std::strerror(error)};
  }

  int fd_;
  std::string directory_;
  std::string asked_;  // the name as the program asked for it
  std::string name_;   // the name it was found by
  Waiter* waiter_;
  char buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
};

std::unique_ptr<Reader> openReader(const std::string& directory, const std::string& name,
                                   Waiter* waiter) {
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
  return std::make_unique<Reader>(fd, directory, name, found, waiter);
}

}  // namespace

std::unique_ptr<TextFile> DirectoryFiles::openText(const std::string& name) {
  return std::make_unique<SourceTextFile>(openReader(directory_, name, waiter_));
}

std::unique_ptr<BinaryFile> DirectoryFiles::openBinary(const std::string& name) {
  return std::make_unique<SourceBinaryFile>(openReader(directory_, name, waiter_));
}

std::vector<std::string> DirectoryFiles::namesLike(const std::string& name) {
  try {
    return matchingNames(directory_, name);
  } catch (const PlatformFailure&) {
    return {};  // no directory to look in: the open says so
  }
}

}  // namespace hc11
