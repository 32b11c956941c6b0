#include "image/source_bytes.h"

#include <algorithm>

#include "core/text_format.h"
#include "image/source_scan.h"

namespace hc11 {

namespace {

// What was sent when the change was found, and what the operator does now.
// `total` is the number of data bytes the count bytes told the envoy.
std::string sentNote(SourceBytes::Walk walk, std::int64_t given, std::int64_t total) {
  std::string note = "no data byte was sent";
  if (walk == SourceBytes::after)
    note = "the HC11 holds the bytes that were counted";
  else if (walk == SourceBytes::sending)
    note = std::to_string(given) + " of its " + std::to_string(total) + " data bytes were sent";
  note += ": start again to install the file as it is now";
  // Before the last byte the envoy has the count and waits for the rest: it
  // answers nothing else and never starts the program, and only a reset of
  // the board ends its wait.
  const std::int64_t sent = walk == SourceBytes::sending ? given : 0;
  if (walk != SourceBytes::after && sent < total)
    note += "; reset the board before the next try, as its envoy still waits for " +
            (sent == 0 ? "the " + std::to_string(total) + " data bytes"
                       : "the other " + std::to_string(total - sent));
  return note;
}

std::string lineWhere(std::int64_t lineNumber) {
  return "LATEST.S19 line " + std::to_string(lineNumber);
}

}  // namespace

std::uint8_t pieceValue(const std::string& piece, std::int64_t lineNumber, std::size_t position) {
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
    throw PlatformFailure{5, lineWhere(lineNumber),
                          "\"" + piece + "\" at character " + std::to_string(position + 9) +
                              " is not a hexadecimal byte"};
  }
  return static_cast<std::uint8_t>(value);
}

SourceBytes::SourceBytes(RunState& state, Walk walk)
    : state_(state),
      walk_(walk),
      // Three characters more than the scan keeps: a line that goes on
      // beyond them holds more bytes than the EEPROM takes, so its rest
      // need not be read.
      keep_(lineKeep(state.profile) + 3),
      total_(std::min<std::int64_t>(state.report.byteCount, state.profile.capacity)) {
  state_.sourceFile->rewind();
}

std::optional<std::uint8_t> SourceBytes::next() {
  const std::optional<std::string> piece = nextPiece();
  if (!piece) return std::nullopt;
  return pieceValue(*piece, lineNumber_, position_ - 2);
}

std::optional<std::string> SourceBytes::nextPiece() {
  if (ended_) return std::nullopt;
  if (given_ == total_) {
    finish();
    return std::nullopt;
  }
  // Whole pairs only: the scan counted a field of odd length without its
  // lone last digit, and the count bytes told the envoy so. Sending that
  // digit as one more byte would leave it unanswered by an envoy that has
  // programmed the count it was given, and the run would end in the
  // handshake timeout.
  while (position_ >= field_.size()) {
    const LineHead line = readLine();
    const std::int64_t number = state_.sourceFile->lineNumber();
    if (isTerminatingLine(line.text))
      changed(lineWhere(number), "its data now end after " + std::to_string(given_) + " of the " +
                                     std::to_string(total_) + " bytes counted");
    if (isHeaderRecord(line.text)) continue;
    if (line.length < 10) changed(lineWhere(number), "the line is now too short for a data field");
    // A line left unread beyond keep_ has at least one byte more than the
    // capacity; that is all the walk needs to know of it.
    const std::int64_t bytes =
        line.complete ? (line.length - 10) / 2 : state_.profile.capacity + std::int64_t{1};
    const std::int64_t take = std::min(bytes, total_ - given_);
    field_ = dataField(line, 2 * static_cast<std::size_t>(take));
    position_ = 0;
    lineRest_ = bytes - take;
    lineNumber_ = number;
  }
  std::string piece = field_.substr(position_, 2);
  // The scan kept what it counted; a byte that is not that one is from a
  // file saved since, and is not sent.
  if (piece !=
      std::string_view(state_.report.sentData).substr(2 * static_cast<std::size_t>(given_), 2))
    changed(lineWhere(lineNumber_),
            "data byte " + std::to_string(given_ + 1) + " is not the one counted");
  position_ += 2;
  ++given_;
  return piece;
}

void SourceBytes::finish() {
  ended_ = true;
  // When the whole file fits, all of its data has been taken; what follows
  // up to the terminating line must hold no more. A larger file is cut at
  // the EEPROM's end, so what lies beyond is never sent.
  if (state_.report.byteCount <= state_.profile.capacity) {
    const std::string more =
        "it now holds more data bytes than the " + std::to_string(total_) + " counted";
    if (lineRest_ > 0) changed(lineWhere(lineNumber_), more);
    for (;;) {
      const LineHead line = readLine();
      const std::int64_t number = state_.sourceFile->lineNumber();
      if (isTerminatingLine(line.text)) break;
      if (isHeaderRecord(line.text)) continue;
      if (line.length < 10)
        changed(lineWhere(number), "the line is now too short for a data field");
      if (line.length >= 12) changed(lineWhere(number), more);
    }
  }
}

LineHead SourceBytes::readLine() {
  try {
    return readSourceLine(state_, keep_, LineRest::left);
  } catch (PlatformFailure& failure) {
    // The scan found a terminating line; reading the same file again does.
    if (failure.code != 62) throw;
    changed(failure.where, "it now ends without a terminating line");
  }
}

void SourceBytes::changed(const std::string& where, const std::string& what) const {
  throw PlatformFailure{75, where,
                        "the file changed after its size was reported (" + what + "); " +
                            sentNote(walk_, given_, total_)};
}

void checkSource(RunState& state, Files& files, SourceBytes::Walk walk) {
  if (state.sourceFile->replaced()) {
    try {
      state.sourceFile = files.openText(sourceFileName);
    } catch (const PlatformFailure& failure) {
      throw PlatformFailure{
          75, "LATEST.S19",
          "the file changed after its size was reported (it can no longer be "
          "opened: " +
              failure.detail + "); " +
              sentNote(walk, 0,
                       std::min<std::int64_t>(state.report.byteCount, state.profile.capacity))};
    }
  }
  SourceBytes check(state, walk);
  while (check.nextPiece()) {
  }
  state.sourceFile->rewind();
}

}  // namespace hc11
