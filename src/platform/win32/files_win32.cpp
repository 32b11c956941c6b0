// DirectoryFiles on Windows: the file system matches names without regard
// to case by itself.
#include "platform/directory_files.h"
#include "platform/text_lines.h"
#include "platform/win32/device_names.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/windows_api.h"

namespace hc11 {

namespace {

[[noreturn]] void fail(const std::string& where, DWORD error) {
  throw PlatformFailure{win32::fileErrorCode(error), where, win32::errorText(error)};
}

// One open file handle with a read buffer.
class HandleSource : public ByteSource {
 public:
  HandleSource(HANDLE handle, std::wstring path, std::string name, Waiter* waiter)
      : handle_(handle), path_(std::move(path)), name_(std::move(name)), waiter_(waiter) {}
  ~HandleSource() override { CloseHandle(handle_); }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  int get() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int peek() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void rewind() override {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) == 0)
      fail("rewinding " + name_, GetLastError());
    pos_ = len_ = 0;
  }
  const std::string& name() const override { return name_; }

  // The path is opened again, for its attributes only; the file it leads to
  // is another one when its volume and file index differ from the open
  // file's.
  bool replaced() const override {
    HANDLE named = CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return true;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool known =
        GetFileInformationByHandle(named, &a) != 0 && GetFileInformationByHandle(handle_, &b) != 0;
    CloseHandle(named);
    return !known || a.dwVolumeSerialNumber != b.dwVolumeSerialNumber ||
           a.nFileIndexHigh != b.nFileIndexHigh || a.nFileIndexLow != b.nFileIndexLow;
  }

 private:
  bool fill() {
    // A file of gigabytes takes minutes to read; Ctrl-C is seen between two
    // reads.
    if (waiter_ != nullptr) waiter_->endIfSignalled();
    DWORD got = 0;
    if (ReadFile(handle_, buffer_, sizeof buffer_, &got, nullptr) == 0)
      fail("reading " + name_, GetLastError());
    pos_ = 0;
    len_ = got;
    return got > 0;
  }

  HANDLE handle_;
  std::wstring path_;
  std::string name_;
  Waiter* waiter_;
  char buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
};

std::unique_ptr<ByteSource> openSource(const std::string& directory, const std::string& name,
                                       Waiter* waiter) {
  const std::string where = "opening " + name;
  if (win32::isReservedDeviceName(name)) {
    throw PlatformFailure{75, where, "a device name, not a file"};
  }
  const std::wstring path = win32::widen(directory.empty() ? name : directory + "\\" + name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(where, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw PlatformFailure{75, where, "not a regular file"};
  // Others may read and write the file meanwhile, as an editor that keeps
  // it open does; only a program that refuses sharing keeps us out.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(where, GetLastError());
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw PlatformFailure{75, where, "not a regular file"};
  }
  return std::make_unique<HandleSource>(h, path, name, waiter);
}

}  // namespace

std::unique_ptr<TextFile> DirectoryFiles::openText(const std::string& name) {
  return std::make_unique<SourceTextFile>(openSource(directory_, name, waiter_));
}

std::unique_ptr<BinaryFile> DirectoryFiles::openBinary(const std::string& name) {
  return std::make_unique<SourceBinaryFile>(openSource(directory_, name, waiter_));
}

// A Windows directory holds no two names that differ only in case: its file
// system matches them without regard to case itself, so there is nothing
// to choose between.
std::vector<std::string> DirectoryFiles::namesLike(const std::string&) { return {}; }

}  // namespace hc11
