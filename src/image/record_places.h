// Whether the bytes of LATEST.S19 land at the addresses its records name.
// The pass never reads an address: it sends the bytes in file order to
// consecutive cells from the window's start. A file that does not run on
// from there without a break still goes in, but elsewhere than its records
// say, so the size report says so, and says how to remake the file by its
// addresses: where its records put their bytes against the window decides
// what can be done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Follows the lines as the scan reads them: keeps the first data line whose
// bytes would not land at their own address, and where all the records put
// their bytes.
class RecordPlaces {
 public:
  explicit RecordPlaces(const TargetProfile& profile);

  // One data line (not a header, not the terminating line) that adds `bytes`
  // data bytes. A line that does not begin with "S" and a digit carries no
  // address; its bytes only move the cells of the lines after it.
  void see(const LineHead& line, std::int64_t lineNumber, std::int64_t bytes);

  // An S0 header line, or the terminating line: they put no byte anywhere,
  // but a tool that remakes the file reads them too.
  void seeHeader(const LineHead& line, std::int64_t lineNumber);
  void seeEnd(const LineHead& line, std::int64_t lineNumber);

  // Copies the outcome into the placement fields of `report`.
  void fill(SourceReport& report) const;

 private:
  void spread(std::int64_t address, std::int64_t count, bool readable);
  void markCells(std::int64_t address, std::int64_t count);
  void checkForTool(const LineHead& line, std::int64_t lineNumber);

  const TargetProfile& profile_;
  const TargetProfile* other_ = nullptr;
  std::int64_t bytesBefore_ = 0;
  std::int64_t previousLine_ = 0;
  std::int32_t previousAddress_ = 0;
  std::int64_t dataRecords_ = 0;  // S1 to S3 records read, as an S5 counts them
  std::vector<bool> written_;     // the cells 0000-FFFF that a record wrote
  std::vector<std::pair<std::int64_t, std::int64_t>> writtenHigh_;  // above FFFF
  bool runOpen_ = false;  // the first run of twice-written cells goes on
  SourceReport found_;
};

// The note after the occupy or trim line when the bytes would not land at
// their own addresses; nothing when they do.
void printPlacementNote(const SourceReport& report, const TargetProfile& profile, Console& con);

// The command the note prints for `report`, or an empty text when it prints
// none (the records are not for this window, or a tool could not read them).
std::string placementCommand(const SourceReport& report, const TargetProfile& profile);

// The rows the note prints `command` in: indented, and broken between words
// with a backslash at the end of each row but the last, so that a shell
// given the rows as they stand runs the one command.
std::vector<std::string> commandRows(const std::string& command);

}  // namespace hc11
