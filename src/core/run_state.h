// The one record of a run's values. The driver owns it; each module reads
// and writes the fields that belong to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Where the data records put their bytes, over every record before the
// terminating line, and what a tool needs to read the file: what the size
// report's note builds its advice from.
struct RecordSpread {
  std::int64_t insideBytes = 0;      // bytes for cells of the window
  std::int64_t insideCodeBytes = 0;  // of those, bytes below the vector table
  std::int64_t insideEnd = 0;        // one past the highest such cell
  std::int64_t outsideBytes = 0;     // bytes for addresses outside the window
  std::int64_t outsideLow = 0;       // the lowest and highest of those
  std::int64_t outsideHigh = 0;
  // Bytes below the vector table, outside the window, and how many of them
  // lie in another program's window (`otherProgram`, empty for none).
  std::int64_t outsideCodeBytes = 0;
  std::int64_t otherCodeBytes = 0;
  std::string otherProgram;
  std::int64_t otherStart = 0, otherEnd = 0;
  // Cells that two records write: the first run of them, and how many in all
  // (lower bound when `overlapUnsure`).
  std::int64_t overlapLow = 0, overlapHigh = 0, overlapBytes = 0;
  bool overlapUnsure = false;  // too many records far above 16 bits to tell
  // How the file reads to srec_cat.
  std::int64_t unreadableLine = 0;  // the first line it cannot read, 0 for none
  bool lowerCase = false;           // a record begins with "s"
  bool badChecksum = false;         // a record's checksum does not add up
  bool plainEnd = true;             // the terminating line is an S9 record
  std::int64_t startAddress = 0;    // the address that S9 record names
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
  RecordSpread spread;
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
  // Files beside LATEST.S19 whose names differ from it only in case.
  std::vector<std::string> sourceNamesLeftAlone;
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
