#include "image/source_scan.h"

#include <algorithm>

#include "core/text_format.h"
#include "image/record_places.h"

namespace hc11 {

namespace {

constexpr const char* endedEarly =
    "the file ended before a line whose second character is \"9\" (an S9 record)";

// An S9 record for `address`: count 03, the address, the checksum.
std::string s9Record(std::uint16_t address) {
  const unsigned sum = 3u + (address >> 8) + (address & 0xFFu);
  return "S903" + fourDigitHex(address) + fourDigitHex(~sum & 0xFFu).substr(2);
}

// The end of an srec_cat command line that writes what the scan needs: CR LF
// line ends and an S9 record.
std::string srecCatEnding(const TargetProfile& profile) {
  return "... -o LATEST.S19 -motorola -crlf -execution-start-address=0x" +
         fourDigitHex(profile.windowStart);
}

}  // namespace

std::size_t lineKeep(const TargetProfile& profile) {
  return 8 + 2 * static_cast<std::size_t>(profile.capacity);
}

std::int64_t dataFieldLength(const LineHead& line, std::int64_t lineNumber) {
  if (line.length < 10) {
    throw PlatformFailure{5, "LATEST.S19 line " + std::to_string(lineNumber),
                          "the line is too short to hold a data field (" +
                              std::to_string(line.length) + " characters, at least 10 needed)"};
  }
  return line.length - 10;
}

std::string dataField(const LineHead& line, std::size_t chars) {
  return upperCase(line.text.substr(8, chars));
}

bool isTerminatingLine(const std::string& line) { return line.size() >= 2 && line[1] == '9'; }

bool isHeaderRecord(const std::string& line) {
  return line.size() >= 2 && (line[0] == 'S' || line[0] == 's') && line[1] == '0';
}

LineHead readSourceLine(RunState& state, std::size_t keep, LineRest rest) {
  TextFile& file = *state.sourceFile;
  try {
    return file.readLineHead(keep, rest);
  } catch (PlatformFailure& failure) {
    if (failure.code != 62) throw;
    failure.where = "LATEST.S19 after line " + std::to_string(file.lineNumber());
    failure.detail = std::string(endedEarly) + ": end it with one, such as " +
                     s9Record(state.profile.windowStart) + ", or make it with srec_cat " +
                     srecCatEnding(state.profile);
    throw;
  }
}

void scanSource(RunState& state, Platform& platform) {
  state.handler = Handler::onSourceFileError;
  state.sourceFile = platform.files.openText(sourceFileName);
  state.handler = Handler::none;

  const std::size_t keep = lineKeep(state.profile);
  const std::int64_t capacity = state.profile.capacity;
  std::int64_t byteCount = 0;
  std::string sentData;
  bool lineFeedSeen = false;
  RecordPlaces places(state.profile);
  for (;;) {
    LineHead line;
    try {
      line = readSourceLine(state, keep);
    } catch (PlatformFailure& failure) {
      // A file saved with LF-only line ends reads as one long line; say so,
      // because that is by far the most common way to get here, and name
      // both ways out: srec_cat's defaults give LF line ends and no S9, and
      // its options mend both at once.
      if (failure.code == 62 && lineFeedSeen)
        failure.detail =
            std::string(endedEarly) +
            "; its lines end in LF alone, so it reads as one line: give it CR LF line ends "
            "(unix2dos LATEST.S19), or make it with srec_cat " +
            srecCatEnding(state.profile) + ", which also writes the S9 record that ends it";
      throw;
    }
    if (line.lineFeed) lineFeedSeen = true;
    const std::int64_t lineNumber = state.sourceFile->lineNumber();
    if (isTerminatingLine(line.text)) {
      places.seeEnd(line, lineNumber);
      break;
    }
    if (isHeaderRecord(line.text)) {
      places.seeHeader(line, lineNumber);
      continue;
    }
    const std::int64_t bytes = dataFieldLength(line, lineNumber) / 2;
    places.see(line, lineNumber, bytes);
    // The bytes the pass will send, as the file holds them now.
    const std::int64_t wanted =
        std::min(bytes, capacity - static_cast<std::int64_t>(sentData.size() / 2));
    if (wanted > 0) sentData += dataField(line, 2 * static_cast<std::size_t>(wanted));
    byteCount += bytes;
  }
  state.sourceFile->rewind();

  SourceReport& r = state.report;
  r.byteCount = byteCount;
  r.countHex = hexText(byteCount);
  r.endAddress = state.profile.windowStart + byteCount - 1;
  r.excessCount =
      r.endAddress > state.profile.windowEnd ? r.endAddress - state.profile.windowEnd : 0;
  r.sentData = std::move(sentData);
  places.fill(r);
}

void printSizeReport(const RunState& state, Console& con) {
  const TargetProfile& p = state.profile;
  const SourceReport& r = state.report;
  con.endLine();
  con.printLine("Ready to install user software in HC11 EEPROM.");
  for (std::string_view line : p.vectorNoteLines) con.printLine(line);
  con.endLine();
  con.printLine("    File size: " + r.countHex + " bytes hex (" + std::to_string(r.byteCount) +
                " bytes decimal)");
  const std::string start = fourDigitHex(p.windowStart);
  if (r.excessCount == 0) {
    con.printLine("    Program will occupy EEPROM locations " + start + " to " +
                  hexText(r.endAddress) + ".");
    printPlacementNote(r, p, con);
    return;
  }
  const bool one = r.excessCount == 1;
  const std::string unit = one ? "byte" : "bytes";
  con.print("    Note: ");
  con.setColour(yellow);
  con.print("not all of it will fit.");
  con.setColour(lightGrey);
  con.print(" The last");
  if (one)
    con.print(" ");
  else
    printNumber(con, r.excessCount);
  con.print(unit);
  con.printLine(" will be discarded.");
  con.printLine("    That might be OK if the discarded " + unit + (one ? " is " : " are ") +
                "just part of a comment, etc.");
  con.printLine("    Program will be trimmed to occupy EEPROM locations " + start + " to " +
                fourDigitHex(p.windowEnd) + ".");
  printPlacementNote(r, p, con);
}

}  // namespace hc11
