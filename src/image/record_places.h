// Whether the bytes of LATEST.S19 land at the addresses its records name.
// The pass never reads an address: it sends the bytes in file order to
// consecutive cells from the window's start. A file that does not run on
// from there without a break still goes in, but elsewhere than its records
// say, so the size report says so.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Follows the data lines as the scan reads them and keeps the first whose
// bytes would not land at their own address.
class RecordPlaces {
 public:
  explicit RecordPlaces(const TargetProfile& profile) : profile_(profile) {}

  // One data line (not a header, not the terminating line) that adds `bytes`
  // data bytes. A line that does not begin with "S" and a digit carries no
  // address; its bytes only move the cells of the lines after it.
  void see(const std::string& line, std::int64_t lineNumber, std::int64_t bytes);

  // Copies the outcome into the placement fields of `report`.
  void fill(SourceReport& report) const;

 private:
  const TargetProfile& profile_;
  std::int64_t bytesBefore_ = 0;
  std::int64_t previousLine_ = 0;
  std::int32_t previousAddress_ = 0;
  SourceReport found_;
};

// The note after the occupy or trim line when the bytes would not land at
// their own addresses; nothing when they do.
void printPlacementNote(const SourceReport& report, const TargetProfile& profile, Console& con);

}  // namespace hc11
