#include "image/record_places.h"

#include "core/text_format.h"

namespace hc11 {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The record type of an S-record line ("S" or "s" and a digit), or 0 for a
// line that is not one.
char recordType(const std::string& line) {
  if (line.size() < 2 || (line[0] != 'S' && line[0] != 's')) return 0;
  return line[1] >= '0' && line[1] <= '9' ? line[1] : 0;
}

// The 16-bit address of an S1 record, characters 5 to 8; -1 when they are
// not all hexadecimal digits.
std::int32_t s1Address(const std::string& line) {
  std::int32_t address = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    if (i >= line.size() || !isHexDigit(line[i])) return -1;
    const char c = line[i];
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    address = address * 16 + digit;
  }
  return address;
}

}  // namespace

void RecordPlaces::see(const std::string& line, std::int64_t lineNumber, std::int64_t bytes) {
  const std::int64_t landing = profile_.windowStart + bytesBefore_;
  bytesBefore_ += bytes;
  // Only the first misplaced line is named; bytes beyond the window's size
  // are never sent, so where they would have gone does not matter.
  if (found_.placement != Placement::byAddress || bytes <= 0 || landing > profile_.windowEnd)
    return;
  const char type = recordType(line);
  if (type == 0) return;  // no address to compare
  auto misplaced = [&](Placement why, std::int32_t address) {
    found_.placement = why;
    found_.placementLine = lineNumber;
    found_.recordType = type;
    found_.recordAddress = address;
    found_.landingAddress = static_cast<std::int32_t>(landing);  // within the window
    found_.previousRecordLine = previousLine_;
  };
  // S2 and S3 (and S7, S8, which end nothing here) have longer addresses
  // whose last characters fall into the data field.
  if (type != '1') return misplaced(Placement::notS1, 0);
  const std::int32_t address = s1Address(line);
  if (address < 0) return;  // no readable address
  if (address == landing) {
    previousLine_ = lineNumber;
    previousAddress_ = address;
  } else if (landing == profile_.windowStart) {
    misplaced(Placement::notAtStart, address);
  } else if (address > landing) {
    misplaced(Placement::gap, address);
  } else if (previousLine_ != 0 && address >= previousAddress_) {
    misplaced(Placement::overlap, address);
  } else {
    misplaced(Placement::goesBack, address);
  }
}

void RecordPlaces::fill(SourceReport& report) const {
  report.placement = found_.placement;
  report.placementLine = found_.placementLine;
  report.recordType = found_.recordType;
  report.recordAddress = found_.recordAddress;
  report.landingAddress = found_.landingAddress;
  report.previousRecordLine = found_.previousRecordLine;
}

void printPlacementNote(const SourceReport& r, const TargetProfile& p, Console& con) {
  if (r.placement == Placement::byAddress) return;
  const std::string start = fourDigitHex(p.windowStart);
  const std::string line = "Line " + std::to_string(r.placementLine);
  const std::string previous = "line " + std::to_string(r.previousRecordLine);
  const std::string goesTo = "; its bytes would go to " + fourDigitHex(r.landingAddress) + " on.";
  const std::string target = line + " is for " + fourDigitHex(r.recordAddress);
  std::string why;
  switch (r.placement) {
    case Placement::byAddress:
      return;
    case Placement::notAtStart:
      why = line + ", the first data record, is for " + fourDigitHex(r.recordAddress) + goesTo;
      break;
    case Placement::gap:
      why = target + ", after a gap" + goesTo;
      break;
    case Placement::overlap:
      why = target + ", inside " + previous + goesTo;
      break;
    case Placement::goesBack:
      // Lines without addresses may come before it, and no S1 record.
      why = target + ", below " + (r.previousRecordLine != 0 ? previous : "the data before it") +
            goesTo;
      break;
    case Placement::notS1: {
      const std::string record = line + " is an S" + r.recordType + " record, not S1: ";
      const bool longAddress =
          r.recordType == '2' || r.recordType == '3' || r.recordType == '7' || r.recordType == '8';
      why = record + (longAddress ? "part of its address would go in as data."
                                  : "its characters from the 9th on would go in as data.");
      break;
    }
  }
  con.print("    Note: ");
  con.setColour(yellow);
  con.print("the bytes will not go to the addresses in the file.");
  con.setColour(lightGrey);
  con.endLine();
  printWords(con, "    " + why);
  con.endLine();
  printWords(con, "    Addresses are not read: the bytes go in file order from " + start + " on.");
  con.endLine();
  printWords(con, "    To install it by address, press [ESC] and remake it from the S-records IN:");
  con.endLine();
  printWords(con,
             "    srec_cat IN -fill 0xFF 0x" + start + " -maximum-address IN -o LATEST.S19 -crlf");
  con.endLine();
}

}  // namespace hc11
