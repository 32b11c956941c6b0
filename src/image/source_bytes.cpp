#include "image/source_bytes.h"

#include "image/source_scan.h"

namespace hc11 {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint8_t pieceValue(const std::string& piece, int lineNumber, std::size_t position) {
  int value = 0;
  std::size_t used = 0;
  for (char c : piece) {
    const int digit = hexDigit(c);
    if (digit < 0) break;
    value = value * 16 + digit;
    ++used;
  }
  if (used == 0) {
    // Only a malformed file gets here; sending some made-up value would
    // program a wrong byte without a word, so the run stops and says where.
    throw PlatformFailure{5, "LATEST.S19 line " + std::to_string(lineNumber),
                          "\"" + piece + "\" at character " + std::to_string(position + 9) +
                              " is not a hexadecimal byte"};
  }
  return static_cast<std::uint8_t>(value);
}

SourceBytes::SourceBytes(RunState& state) : state_(state) { state_.sourceFile->rewind(); }

std::optional<std::uint8_t> SourceBytes::next() {
  // Whole pairs only: the scan counted a field of odd length without its
  // lone last digit, and the count bytes told the envoy so. Sending that
  // digit as one more byte would leave it unanswered by an envoy that has
  // programmed the count it was given, and the run would end in the
  // handshake timeout.
  while (!ended_ && position_ + 1 >= field_.size()) {
    const std::string line = readSourceLine(state_);
    if (isTerminatingLine(line)) {
      ended_ = true;
      break;
    }
    if (isHeaderRecord(line)) continue;
    lineNumber_ = state_.sourceFile->lineNumber();
    field_ = dataField(line, lineNumber_);
    position_ = 0;
  }
  if (ended_) return std::nullopt;
  const std::uint8_t value = pieceValue(field_.substr(position_, 2), lineNumber_, position_);
  position_ += 2;
  return value;
}

}  // namespace hc11
