#include "image/source_scan.h"

#include <algorithm>
#include <optional>

#include "core/text_format.h"
#include "failure/run_helpers.h"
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
  return "-o LATEST.S19 -motorola -crlf -execution-start-address=0x" +
         fourDigitHex(profile.windowStart);
}

// srec_cat reads all of its input before it writes (it holds the whole image
// to sort it by address), so it can write the file it reads.
std::string srecCatMending(const TargetProfile& profile) {
  return "srec_cat LATEST.S19 " + srecCatEnding(profile);
}

// The advice for a file without a terminating line: the line to add, put
// `where` says, or the srec_cat command that writes it.
std::string addS9Advice(const TargetProfile& profile, const std::string& where = "") {
  return std::string(endedEarly) + ": end it with one" + where + ", such as " +
         s9Record(profile.windowStart) + ", or let srec_cat write it: " + srecCatMending(profile);
}

// What a file that ended before its terminating line is made of, read
// through once more as stored: what the reading of lines cannot tell.
struct EndShape {
  std::int64_t ctrlZLine = 0;    // the line a Ctrl-Z (26) stands in; 0 for none
  bool textAfterCtrlZ = false;   // more than line ends and blanks after it
  bool lineFeedsAlone = false;   // an LF without a CR before it
  bool terminatingLine = false;  // a line whose second character is "9", the
                                 // lines ended at CR or LF, every Ctrl-Z left out
};

// How much of a refused file is read through again for the advice: all of
// any file a person makes, without doubling the minutes a file of gigabytes
// takes to read.
constexpr std::int64_t shapeReadLimit = std::int64_t{256} << 20;

// The shape of the file, or nothing when it is longer than shapeReadLimit.
std::optional<EndShape> endShape(BinaryFile& file) {
  EndShape shape;
  std::int64_t read = 0;
  std::int64_t line = 1;  // as the text reader counts them
  int previous = -1;
  std::size_t column = 0;  // in the line ended at CR or LF, Ctrl-Z left out
  bool afterCtrlZ = false;
  while (const std::optional<std::uint8_t> byte = file.readByte()) {
    if (++read > shapeReadLimit) return std::nullopt;
    const int c = *byte;
    if (c == 0) continue;
    if (c == 0x1A) {
      if (shape.ctrlZLine == 0) shape.ctrlZLine = line;
      afterCtrlZ = true;
      continue;
    }
    if (afterCtrlZ && c != '\r' && c != '\n' && c != ' ' && c != '\t') shape.textAfterCtrlZ = true;
    if (c == '\n' && previous != '\r') shape.lineFeedsAlone = true;
    // A CR ends a text line unless it follows a lone LF.
    if (c == '\r' && previous != '\n' && shape.ctrlZLine == 0) ++line;
    if (c == '\r' || c == '\n') {
      column = 0;
    } else if (++column == 2 && c == '9') {
      shape.terminatingLine = true;
    }
    previous = c;
  }
  return shape;
}

// The advice for a file that ended before its terminating line, in the
// commands that mend it in one step; `lineFeedSeen` is what the scan saw
// when the file cannot be read through again.
std::string endedEarlyAdvice(RunState& state, Files& files, bool lineFeedSeen) {
  const TargetProfile& p = state.profile;
  std::optional<EndShape> shape;
  try {
    shape = endShape(*files.openBinary(sourceFileName));
  } catch (const PlatformFailure&) {
  }
  const std::string srecCat = srecCatMending(p);
  if (shape && shape->ctrlZLine > 0 && shape->textAfterCtrlZ) {
    const std::string ctrlZ = "a Ctrl-Z (character 26, which ends a text file) in line " +
                              std::to_string(shape->ctrlZLine) + " ends the file";
    const std::string removal = "tr -d '\\032' <LATEST.S19 >LATEST.new";
    if (shape->terminatingLine && !shape->lineFeedsAlone)
      return ctrlZ + " before its S9 record: remove it with " + removal +
             " && mv LATEST.new LATEST.S19";
    return ctrlZ + (shape->lineFeedsAlone ? ", and its lines end in LF alone" : "") +
           (shape->terminatingLine ? "" : ", and it has no S9 record") + ": mend it all with " +
           removal + " && srec_cat LATEST.new " + srecCatEnding(p);
  }
  const bool lineFeeds = shape ? shape->lineFeedsAlone : lineFeedSeen;
  if (lineFeeds && shape && shape->terminatingLine)
    return std::string(endedEarly) +
           "; its lines end in LF alone, so it reads as one line: give it CR LF line ends "
           "with unix2dos LATEST.S19";
  if (lineFeeds)
    return std::string(endedEarly) + "; its lines end in LF alone, so it reads as one line" +
           (shape ? ", and none is an S9 record" : "") +
           ": give it CR LF line ends and an S9 record with " + srecCat;
  std::string where = "";
  if (shape && shape->ctrlZLine > 0)
    where = " before the Ctrl-Z (character 26, which ends a text file) in line " +
            std::to_string(shape->ctrlZLine);
  return addS9Advice(p, where);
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
    failure.detail = addS9Advice(state.profile);
    throw;
  }
}

void scanSource(RunState& state, Platform& platform) {
  state.handler = Handler::onSourceFileError;
  state.sourceFile = platform.files.openText(sourceFileName);
  state.handler = Handler::none;
  state.sourceNamesLeftAlone = namesLeftAlone(platform.files, sourceFileName);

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
      // A file saved with LF-only line ends reads as one long line, by far
      // the most common way to get here, and one with a Ctrl-Z before its
      // end stops there; each is told what mends it, in one step.
      if (failure.code == 62)
        failure.detail = endedEarlyAdvice(state, platform.files, lineFeedSeen);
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
  printNamesLeftAlone(con, sourceFileName, state.sourceNamesLeftAlone);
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
