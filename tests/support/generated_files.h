// Files too big to write: their bytes or lines are made up as they are read,
// so a test can hand the program gigabytes without a disk or the time to
// fill one, and can count how much of them the program read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_lines.h"

namespace hc11::test {

// `size` bytes, byte i being `byteAt(i)`; counts the bytes taken.
class GeneratedBytes : public ByteSource {
 public:
  GeneratedBytes(std::int64_t size, std::function<int(std::int64_t)> byteAt,
                 std::int64_t* taken = nullptr)
      : size_(size), byteAt_(std::move(byteAt)), taken_(taken) {}
  int get() override;
  int peek() override { return position_ < size_ ? byteAt_(position_) : -1; }
  void rewind() override { position_ = 0; }
  const std::string& name() const override { return name_; }

 private:
  std::int64_t size_;
  std::function<int(std::int64_t)> byteAt_;
  std::int64_t* taken_;
  std::int64_t position_ = 0;
  std::string name_ = "generated";
};

// An S-record text file of lines that may be longer than any memory: each
// line is its length and a rule for its characters, and only the head a
// read asks for is ever made.
class GeneratedText : public TextFile {
 public:
  struct Line {
    std::int64_t length;
    std::function<char(std::int64_t)> charAt;  // position from 0
  };
  explicit GeneratedText(std::vector<Line> lines) : lines_(std::move(lines)) {}
  LineHead readLineHead(std::size_t limit, LineRest rest) override;
  void rewind() override { next_ = 0; }
  std::int64_t lineNumber() const override { return static_cast<std::int64_t>(next_); }
  bool replaced() const override { return false; }

  // An S1 record from F800 of `bytes` data bytes, byte i being i mod 256,
  // as one line.
  static Line dataLine(std::int64_t bytes);
  // "S9030000FC".
  static Line terminatingLine();

 private:
  std::vector<Line> lines_;
  std::size_t next_ = 0;
};

// Files that serve a name from a maker of its content and every other name
// from `inner`.
class MadeUpFiles : public Files {
 public:
  explicit MadeUpFiles(Files& inner) : inner_(inner) {}
  std::unique_ptr<TextFile> openText(const std::string& name) override;
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override;
  std::vector<std::string> namesLike(const std::string& name) override {
    return inner_.namesLike(name);
  }

  // Names are matched without regard to case.
  std::function<std::unique_ptr<TextFile>()>& text(const std::string& name);
  std::function<std::unique_ptr<ByteSource>()>& binary(const std::string& name);

 private:
  Files& inner_;
  std::vector<std::pair<std::string, std::function<std::unique_ptr<TextFile>()>>> texts_;
  std::vector<std::pair<std::string, std::function<std::unique_ptr<ByteSource>()>>> binaries_;
};

}  // namespace hc11::test
