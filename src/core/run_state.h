// The one record of a run's values. The driver owns it; each module reads
// and writes the fields that belong to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/profile.h"
#include "platform/platform.h"

namespace hc11 {

// The error handler in force; exactly one, or none.
enum class Handler {
  none,
  onSourceFileError,
  onEnvoyFileError,
  onLinkError,
  onResetWaitError,
  onEchoWaitError
};

// Where the bytes of LATEST.S19 land against the addresses its records
// name. The pass sends the bytes in file order to consecutive cells from the
// window's start; a file whose records do not run on from there without a
// break goes in elsewhere than its addresses say.
enum class Placement {
  byAddress,   // every record that is sent lands at its own address
  notAtStart,  // the first data record is not for the window's start
  gap,         // a record is for a higher address than its bytes go to
  overlap,     // a record is for a lower address, inside the one before it
  goesBack,    // a record is for a lower address, below the one before it
  notS1,       // a data record of another type: its address is read as data
};

// Result of sizing LATEST.S19. The counts are 64-bit: a file can hold more
// data bytes than 32 bits count.
struct SourceReport {
  std::int64_t byteCount = 0;
  std::string countHex = "0";
  std::int64_t endAddress = 0;
  std::int64_t excessCount = 0;
  // The data characters of the bytes the installation pass sends (at most
  // the EEPROM's capacity, two upper-cased characters a byte) as the scan
  // found them: the pass holds the file against them, so that a file changed
  // since its size was reported is not installed in its place.
  std::string sentData;
  // The first line whose bytes would not land at their own address, and why.
  Placement placement = Placement::byAddress;
  std::int64_t placementLine = 0;
  char recordType = '1';                // that line's second character
  std::int32_t recordAddress = 0;       // the address its S1 record names
  std::int32_t landingAddress = 0;      // the cell its first byte goes to
  std::int64_t previousRecordLine = 0;  // the S1 record before it, 0 for none
};

struct RunState {
  explicit RunState(const TargetProfile& p) : profile(p) {}

  const TargetProfile& profile;
  Handler handler = Handler::none;

  // Start-up.
  std::string commandLine;
  char portDigit = '1';
  bool fastAsked = false;  // --fast: the data pass at 9600 baud, where the envoy can
  std::string envoyFileName;
  std::array<std::string, 77> errorText{};  // entries 1 to 76

  // Image sources.
  SourceReport report;
  std::unique_ptr<TextFile> sourceFile;
  std::string envoyImage;

  // The attempt.
  Key modeKey;

  // Byte exchange.
  std::uint8_t sentByte = 0;
  std::string echoText;
  std::string linkStatus;  // "OK   " or "ERROR"

  // Readout.
  bool readoutEnabled = false;
  int rowPosition = 1;
  std::int32_t rowAddress = 0;
  std::string rowText;

  // Bootload and programming.
  bool resetSeen = false;
  std::uint8_t modeByte = 2;
  std::int32_t installedCount = 0;
  // This pass asks the envoy for the 9600-baud data pass (the mode byte's
  // bit 7), and whether the envoy took it: then the data go one byte ahead.
  bool askFast = false;
  bool fastPass = false;
  // The rate the PC's line runs at now.
  int lineRate = 1200;
};

inline const std::string linkOk = "OK   ";
inline const std::string linkError = "ERROR";

}  // namespace hc11
