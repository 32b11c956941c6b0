// Sizing LATEST.S19 and the size report; the rule that cuts the data
// characters out of one of its lines.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// The name the program asks for: a file of exactly this name is the one
// used, also where the folder holds another that differs only in case.
inline constexpr const char* sourceFileName = "LATEST.S19";

// How much of one line of LATEST.S19 is held: its first 8 characters (type,
// count and address of an S1 record) and the data characters of as many
// bytes as the EEPROM takes. A longer line is counted, not held, so that a
// file without carriage returns, one line of any length, needs no more.
std::size_t lineKeep(const TargetProfile& profile);

// Length of the data field of `line`, characters 9 to length-2: the data of
// an S1 record between its address and its checksum. Throws 5 for a line
// shorter than 10.
std::int64_t dataFieldLength(const LineHead& line, std::int64_t lineNumber);

// The first `chars` characters of the data field, upper-cased; `chars` is
// at most the field's length and what the line's head holds of it.
std::string dataField(const LineHead& line, std::size_t chars);

// The line ends the data: its second character is "9".
bool isTerminatingLine(const std::string& line);

// An S0 header record (the file name the toolchain writes there), which is
// neither counted nor sent.
bool isHeaderRecord(const std::string& line);

// Opens LATEST.S19, counts its data bytes, rewinds it and leaves it open in
// `state.sourceFile`; fills `state.report`.
void scanSource(RunState& state, Platform& platform);

// Prints the size report for `state.report`.
void printSizeReport(const RunState& state, Console& console);

// Reads the next line of LATEST.S19, holding `keep` characters of it, and
// names the place when the file ends before its terminating line.
LineHead readSourceLine(RunState& state, std::size_t keep, LineRest rest = LineRest::counted);

}  // namespace hc11
