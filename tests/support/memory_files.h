// Files held in memory: names matched without regard to case, read through
// the platform's shared text-line code, and any name can be made to refuse
// its opening with an error code, as the host does for a file the operator
// may not read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/text_lines.h"

namespace hc11::test {

// One in-memory file's bytes.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  int get() override {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1;
  }
  int peek() override {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : -1;
  }
  void rewind() override { pos_ = 0; }
  const std::string& name() const override { return name_; }

 private:
  std::string bytes_;
  std::string name_;
  std::size_t pos_ = 0;
};

class MemoryFiles : public Files {
 public:
  // Puts `bytes` under `name`, replacing a file of that name in any case.
  void put(const std::string& name, std::string bytes);
  // From now on, opening `name` fails with `code` and the host's `detail`
  // text, until allow(name).
  void refuse(const std::string& name, ErrorCode code, std::string detail);
  void allow(const std::string& name);

  std::unique_ptr<TextFile> openText(const std::string& name) override;
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override;
  int opens = 0;

 private:
  std::unique_ptr<ByteSource> source(const std::string& name);
  std::map<std::string, std::pair<std::string, std::string>> files_;  // key: lower case
  std::map<std::string, std::pair<ErrorCode, std::string>> refused_;
};

}  // namespace hc11::test
