// The data bytes of LATEST.S19 in file order, as the installation pass sends
// them: the same walk over the records as the scan that counted them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Walks the open LATEST.S19 in `state.sourceFile` from its first line. S0
// headers are skipped, the terminating line ends the walk, and each data
// field gives its whole hexadecimal pairs.
class SourceBytes {
 public:
  // Rewinds the file.
  explicit SourceBytes(RunState& state);

  // The next data byte, or nothing after the terminating line. Throws 5 for a
  // malformed line (see dataField and pieceValue), 62 when the file ends
  // before its terminating line.
  std::optional<std::uint8_t> next();

 private:
  RunState& state_;
  std::string field_;
  std::size_t position_ = 0;
  int lineNumber_ = 0;
  bool ended_ = false;
};

// The byte value of one data piece of one or two hexadecimal digits; reading
// stops at the first character that is not one. Throws 5 when the piece does
// not begin with a digit.
std::uint8_t pieceValue(const std::string& piece, int lineNumber, std::size_t position);

}  // namespace hc11
