#include "platform/text_lines.h"

namespace hc11 {

LineHead SourceTextFile::readLineHead(std::size_t limit, LineRest rest) {
  if (restLeft_) {
    restLeft_ = false;
    LineHead passed;
    readOn(passed, 0, LineRest::counted);
  }
  if (ended_) throw endOfFile();
  // A file without carriage returns is one line however long it is; only
  // its head is held, the rest is counted as it goes by, or left.
  LineHead line;
  if (!readOn(line, limit, rest)) throw endOfFile();
  ++lineNumber_;
  return line;
}

// Reads on in the line that has begun, up to its end or, when the rest is
// to be left, up to `limit` characters. False when nothing was left to read.
bool SourceTextFile::readOn(LineHead& line, std::size_t limit, LineRest rest) {
  bool any = false;
  int previous = -1;
  for (;;) {
    if (rest == LineRest::left && line.text.size() == limit) {
      const int c = peekNext();
      if (c >= 0 && c != '\r') {
        line.complete = false;
        restLeft_ = true;
        return true;
      }
    }
    const int c = next();
    if (c < 0) {
      ended_ = true;
      return any;
    }
    any = true;
    // A CR right after a lone LF stays in the line with it, as the PC's
    // line input keeps an LF CR pair.
    if (c == '\r' && previous != '\n') {
      // An LF straight after the CR belongs to the line end.
      if (peekNext() == '\n') next();
      return true;
    }
    if (c == '\n') line.lineFeed = true;
    if (line.text.size() < limit) line.text += static_cast<char>(c);
    ++line.length;
    previous = c;
  }
}

void SourceTextFile::rewind() {
  source_->rewind();
  ended_ = false;
  restLeft_ = false;
  lineNumber_ = 0;
}

// The next character, NULs dropped, -1 at the end or at a Ctrl-Z.
int SourceTextFile::next() {
  for (;;) {
    int c = source_->get();
    if (c == 0x1A) c = -1;
    if (c < 0) ended_ = true;
    if (c != 0) return c;
  }
}

int SourceTextFile::peekNext() {
  for (;;) {
    int c = source_->peek();
    if (c != 0) return c == 0x1A ? -1 : c;
    source_->get();
  }
}

PlatformFailure SourceTextFile::endOfFile() const {
  return PlatformFailure{62, "reading " + source_->name(), "no line is left"};
}

std::optional<std::uint8_t> SourceBinaryFile::readByte() {
  const int c = source_->get();
  if (c < 0) {
    atEnd_ = true;
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(c);
}

std::string listText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace hc11
