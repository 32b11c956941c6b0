// Sizing LATEST.S19 and the size report; the rule that cuts the data
// characters out of one of its lines.
#pragma once

#include <string>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

inline constexpr const char* sourceFileName = "latest.s19";

// Characters 9 to length-2 of `line`, upper-cased: the data of an S1 record
// between its address and its checksum. Throws 5 for a line shorter than 10.
std::string dataField(const std::string& line, int lineNumber);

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

// Reads the next line of LATEST.S19, naming the place when the file ends
// before its terminating line.
std::string readSourceLine(RunState& state);

}  // namespace hc11
