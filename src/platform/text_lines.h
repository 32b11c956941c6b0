// The PC's rules for reading a text file line by line, over any source of
// bytes, so that every platform reads lines the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hc11 {

// An open file's bytes as the platform reads them. Read failures are thrown
// as PlatformFailure by the source itself.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, or -1 at the end.
  virtual int get() = 0;
  // The next byte without taking it, or -1 at the end.
  virtual int peek() = 0;
  // Back to the first byte.
  virtual void rewind() = 0;
  // The file's name, for messages.
  virtual const std::string& name() const = 0;
  // True when the name the source was opened by now leads elsewhere (see
  // TextFile::replaced). A source that no name on disk leads to is never
  // replaced.
  virtual bool replaced() const { return false; }
};

// TextFile over a byte source: CR ends a line and an LF right after it
// belongs to the line end; a lone LF stays in the line, and so does a CR
// right after it; NUL is dropped and Ctrl-Z ends the file.
class SourceTextFile : public TextFile {
 public:
  explicit SourceTextFile(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  LineHead readLineHead(std::size_t limit, LineRest rest) override;
  void rewind() override;
  std::int64_t lineNumber() const override { return lineNumber_; }
  bool replaced() const override { return source_->replaced(); }

 private:
  bool readOn(LineHead& line, std::size_t limit, LineRest rest);
  int next();
  int peekNext();
  PlatformFailure endOfFile() const;

  std::unique_ptr<ByteSource> source_;
  bool ended_ = false;
  bool restLeft_ = false;  // the last line's rest is still to be passed over
  std::int64_t lineNumber_ = 0;
};

// BinaryFile over a byte source: every byte as stored.
class SourceBinaryFile : public BinaryFile {
 public:
  explicit SourceBinaryFile(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  std::optional<std::uint8_t> readByte() override;
  bool atEnd() const override { return atEnd_; }

 private:
  std::unique_ptr<ByteSource> source_;
  bool atEnd_ = false;
};

// The items as a person lists them: "a", "a and b", "a, b and c".
std::string listText(const std::vector<std::string>& items);

}  // namespace hc11
