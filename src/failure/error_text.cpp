#include "failure/error_text.h"

#include <utility>

namespace hc11 {

namespace {

// The codes the system has words for. They follow the numbering of the BASIC
// run-time errors that the first version of these programs reported, so an
// operator's notes from that time still read right.
constexpr std::pair<int, const char*> knownTexts[] = {
    {3, "RETURN without GOSUB"},
    {4, "Out of data"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {11, "Division by zero"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communications buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/file access error"},
    {76, "Path not found"},
};

}  // namespace

void loadErrorTexts(std::array<std::string, 77>& table) {
  for (int n = 1; n <= 76; ++n) table[static_cast<std::size_t>(n)] = "-";
  for (const auto& [code, text] : knownTexts) table[static_cast<std::size_t>(code)] = text;
}

std::string errorTextFor(const std::array<std::string, 77>& table, ErrorCode code) {
  if (code >= 1 && code <= 76 && !table[static_cast<std::size_t>(code)].empty())
    return table[static_cast<std::size_t>(code)];
  return "error " + std::to_string(code);
}

}  // namespace hc11
