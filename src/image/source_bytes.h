// The data bytes of LATEST.S19 in file order, as the installation pass sends
// them: the same walk over the records as the scan that counted them, held
// against what the scan found, so that the pass sends exactly the bytes the
// count announced or stops and says that the file changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Walks the open LATEST.S19 in `state.sourceFile` from its first line. S0
// headers are skipped, the terminating line ends the walk, and each data
// field gives its whole hexadecimal pairs, up to the EEPROM's capacity.
//
// A file that changed after its size was reported fails the walk with 75:
// a piece that is not the one the scan found, the data ending before the
// count, or, when the whole file fits, more data before the terminating
// line than was counted.
class SourceBytes {
 public:
  // When the walk happens, for the report of a changed file: before the
  // data bytes go out, while they do, or after they all went.
  enum Walk { before, sending, after };

  // Rewinds the file.
  SourceBytes(RunState& state, Walk walk);

  // The next data byte, or nothing once the walk is over. Throws 75 as
  // above, 5 for a malformed piece (see pieceValue), and passes on a
  // failure to read the file.
  std::optional<std::uint8_t> next();

  // The next piece, its characters without their value.
  std::optional<std::string> nextPiece();

 private:
  void finish();
  LineHead readLine();
  [[noreturn]] void changed(const std::string& where, const std::string& what) const;

  RunState& state_;
  Walk walk_;
  std::size_t keep_;
  std::int64_t total_;  // the bytes the pass sends
  std::int64_t given_ = 0;
  std::string field_;          // the current line's characters the walk takes
  std::size_t position_ = 0;   // in field_
  std::int64_t lineRest_ = 0;  // the current line's bytes beyond field_
  std::int64_t lineNumber_ = 0;
  bool ended_ = false;
};

// Reads LATEST.S19 through as the pass does, without sending, and fails as
// SourceBytes does when it no longer holds what the scan counted. When the
// name now leads to another file (an editor that saves by writing a new
// file and renaming it over the old one leaves the open file as it was),
// that file is opened in place of the old one and read instead. Leaves the
// file rewound.
void checkSource(RunState& state, Files& files, SourceBytes::Walk walk);

// The byte value of one data piece of one or two hexadecimal digits; reading
// stops at the first character that is not one. Throws 5 when the piece does
// not begin with a digit.
std::uint8_t pieceValue(const std::string& piece, std::int64_t lineNumber, std::size_t position);

}  // namespace hc11
