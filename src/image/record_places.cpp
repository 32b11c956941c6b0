#include "image/record_places.h"

#include <algorithm>
#include <string_view>

#include "core/profile.h"
#include "core/text_format.h"

namespace hc11 {

namespace {

// Every 68HC11 has its reset and interrupt vectors at FFC0-FFFF; what a
// file puts there is its vector table, not its code.
constexpr std::int64_t vectorTableStart = 0xFFC0;
constexpr std::int64_t vectorTableEnd = 0xFFFF;

// More runs of cells above 16 bits than this, and twice-written cells there
// are no longer looked for: the advice then allows for them.
constexpr std::size_t highRunsKept = 1024;

// The number in `digits` hexadecimal characters from `pos`; -1 when the
// line is too short or one of them is not a digit.
std::int64_t hexValue(const std::string& line, std::size_t pos, std::size_t digits) {
  std::int64_t value = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    if (i >= line.size()) return -1;
    const int digit = hexDigit(line[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The record type of an S-record line ("S" or "s" and a digit), or 0 for a
// line that is not one.
char recordType(const std::string& line) {
  if (line.size() < 2 || (line[0] != 'S' && line[0] != 's')) return 0;
  return line[1] >= '0' && line[1] <= '9' ? line[1] : 0;
}

// Bytes of address in a record of `type`; 0 for a type that no tool reads.
std::size_t addressBytes(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

// Cells of [address, address + count) that lie in [low, high].
std::int64_t cellsIn(std::int64_t address, std::int64_t count, std::int64_t low,
                     std::int64_t high) {
  const std::int64_t from = std::max(address, low);
  const std::int64_t to = std::min(address + count - 1, high);
  return to >= from ? to - from + 1 : 0;
}

// An address as the note shows it: four digits, more where it needs them.
std::string addressText(std::int64_t address) {
  const std::string hex = hexText(address);
  return hex.size() >= 4 ? hex : fourDigitHex(address);
}

std::string rangeText(std::int64_t low, std::int64_t high) {
  return low == high ? addressText(low) : addressText(low) + "-" + addressText(high);
}

const TargetProfile* otherProfile(const TargetProfile& profile) {
  for (const TargetProfile* p : {&kavlenProfile, &tormidProfile})
    if (p->windowStart != profile.windowStart) return p;
  return nullptr;
}

}  // namespace

RecordPlaces::RecordPlaces(const TargetProfile& profile)
    : profile_(profile), other_(otherProfile(profile)) {
  if (other_ != nullptr) {
    found_.spread.otherProgram = std::string(other_->programName);
    found_.spread.otherStart = other_->windowStart;
    found_.spread.otherEnd = other_->windowEnd;
  }
}

void RecordPlaces::see(const LineHead& head, std::int64_t lineNumber, std::int64_t bytes) {
  const std::string& line = head.text;
  checkForTool(head, lineNumber);
  const char type = recordType(line);
  // Where this record's own bytes are for: the data after its address.
  if (type >= '1' && type <= '3') {
    const std::size_t width = addressBytes(type);
    const std::int64_t address = hexValue(line, 4, 2 * width);
    if (address >= 0) {
      const auto held = static_cast<std::int64_t>(head.length);
      const std::int64_t count =
          std::max<std::int64_t>(0, (held - 4 - 2 * static_cast<std::int64_t>(width) - 2) / 2);
      spread(address, count, found_.spread.unreadableLine == 0);
    }
  }

  const std::int64_t landing = profile_.windowStart + bytesBefore_;
  bytesBefore_ += bytes;
  // Only the first misplaced line is named; bytes beyond the window's size
  // are never sent, so where they would have gone does not matter.
  if (found_.placement != Placement::byAddress || bytes <= 0 || landing > profile_.windowEnd)
    return;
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
  const auto address = static_cast<std::int32_t>(hexValue(line, 4, 4));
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

void RecordPlaces::seeHeader(const LineHead& line, std::int64_t lineNumber) {
  checkForTool(line, lineNumber);
}

void RecordPlaces::seeEnd(const LineHead& line, std::int64_t lineNumber) {
  RecordSpread& s = found_.spread;
  // srec_cat passes over a line that does not begin with "S" (an end line
  // such as "X9"), and then writes no S9 record unless told to.
  if (line.text.empty() || (line.text[0] != 'S' && line.text[0] != 's')) {
    s.plainEnd = false;
    return;
  }
  checkForTool(line, lineNumber);
  s.startAddress = std::max<std::int64_t>(0, hexValue(line.text, 4, 4));
}

// Counts where the `count` bytes of one record from `address` are for.
void RecordPlaces::spread(std::int64_t address, std::int64_t count, bool readable) {
  if (count <= 0) return;
  RecordSpread& s = found_.spread;
  const std::int64_t start = profile_.windowStart;
  const std::int64_t end = profile_.windowEnd;
  const std::int64_t inside = cellsIn(address, count, start, end);
  if (inside > 0) {
    s.insideBytes += inside;
    s.insideEnd = std::max(s.insideEnd, std::min(address + count, end + 1));
    s.insideCodeBytes += inside - cellsIn(address, count, std::max(start, vectorTableStart),
                                          std::min(end, vectorTableEnd));
  }
  if (inside < count) {
    const std::int64_t last = address + count - 1;
    const std::int64_t low = address < start ? address : std::max(address, end + 1);
    const std::int64_t high = last > end ? last : std::min(last, start - 1);
    if (s.outsideBytes == 0) {
      s.outsideLow = low;
      s.outsideHigh = high;
    } else {
      s.outsideLow = std::min(s.outsideLow, low);
      s.outsideHigh = std::max(s.outsideHigh, high);
    }
    s.outsideBytes += count - inside;
    const std::int64_t vectors =
        cellsIn(address, count, vectorTableStart, vectorTableEnd) -
        cellsIn(address, count, std::max(start, vectorTableStart), std::min(end, vectorTableEnd));
    s.outsideCodeBytes += count - inside - vectors;
    if (other_ != nullptr) {
      const std::int64_t oStart = other_->windowStart;
      const std::int64_t oEnd = other_->windowEnd;
      s.otherCodeBytes += cellsIn(address, count, oStart, oEnd) -
                          cellsIn(address, count, std::max(oStart, vectorTableStart),
                                  std::min(oEnd, vectorTableEnd));
    }
  }
  // A record longer than any well-formed one is not followed cell by cell:
  // no command is offered for its file anyway.
  if (readable) markCells(address, count);
}

// Notes the cells a record writes, and the ones that an earlier record
// wrote too.
void RecordPlaces::markCells(std::int64_t address, std::int64_t count) {
  RecordSpread& s = found_.spread;
  if (written_.empty()) written_.assign(0x10000, false);
  runOpen_ = false;  // a run of twice-written cells does not go on across records
  auto twice = [&](std::int64_t cell) {
    if (s.overlapBytes == 0) {
      s.overlapLow = s.overlapHigh = cell;
      runOpen_ = true;
    } else if (runOpen_ && cell == s.overlapHigh + 1) {
      s.overlapHigh = cell;
    } else {
      runOpen_ = false;
    }
    ++s.overlapBytes;
  };
  std::int64_t cell = address;
  for (; cell < address + count && cell <= 0xFFFF; ++cell) {
    if (written_[static_cast<std::size_t>(cell)])
      twice(cell);
    else
      runOpen_ = false;
    written_[static_cast<std::size_t>(cell)] = true;
  }
  if (cell >= address + count) return;
  // Above 16 bits (S2 and S3 records), runs of cells are compared.
  const std::int64_t from = cell;
  const std::int64_t to = address + count - 1;
  for (const auto& [low, high] : writtenHigh_) {
    const std::int64_t a = std::max(from, low);
    const std::int64_t b = std::min(to, high);
    for (std::int64_t c = a; c <= b; ++c) {
      runOpen_ = runOpen_ && c == s.overlapHigh + 1;
      twice(c);
    }
  }
  if (writtenHigh_.size() < highRunsKept)
    writtenHigh_.emplace_back(from, to);
  else
    s.overlapUnsure = true;
}

// What srec_cat, which remakes the file, makes of one line: a record it
// cannot read stops it, a wrong checksum it passes over when told to, and a
// lower-case record it takes for no record at all.
void RecordPlaces::checkForTool(const LineHead& head, std::int64_t lineNumber) {
  RecordSpread& s = found_.spread;
  const std::string& line = head.text;
  if (!line.empty() && line[0] == 's') s.lowerCase = true;
  const char type = recordType(line);
  const std::size_t width = addressBytes(type);
  const std::int64_t count = hexValue(line, 2, 2);
  bool readable = type != 0 && width != 0 && head.complete && !head.lineFeed &&
                  head.length == static_cast<std::int64_t>(line.size()) && count >= 0 &&
                  line.size() == 4 + 2 * static_cast<std::size_t>(count) &&
                  static_cast<std::size_t>(count) >= width + 1;
  unsigned sum = 0;
  for (std::size_t i = 2; readable && i < line.size(); i += 2) {
    const std::int64_t byte = hexValue(line, i, 2);
    if (byte < 0) readable = false;
    sum += static_cast<unsigned>(byte);
  }
  if (readable && type >= '1' && type <= '3') ++dataRecords_;
  // A count record must hold the number of data records before it.
  if (readable && (type == '5' || type == '6')) {
    const std::int64_t counted = hexValue(line, 4, 2 * width);
    const std::int64_t mask = type == '5' ? 0xFFFF : 0xFFFFFF;
    readable = counted == (dataRecords_ & mask);
  }
  if (!readable) {
    if (s.unreadableLine == 0) s.unreadableLine = lineNumber;
    return;
  }
  if ((sum & 0xFFu) != 0xFFu) s.badChecksum = true;
}

void RecordPlaces::fill(SourceReport& report) const {
  report.placement = found_.placement;
  report.placementLine = found_.placementLine;
  report.recordType = found_.recordType;
  report.recordAddress = found_.recordAddress;
  report.landingAddress = found_.landingAddress;
  report.previousRecordLine = found_.previousRecordLine;
  report.spread = found_.spread;
}

namespace {

// What the records' spread leaves to do.
enum class Remedy {
  relink,    // nothing of the code is for this window
  mend,      // a tool could not read the file
  fill,      // every byte is for the window: fill from its start
  cropFill,  // some are for elsewhere: keep the window, fill it
};

Remedy remedyFor(const RecordSpread& s) {
  if (s.insideCodeBytes == 0) return Remedy::relink;
  if (s.unreadableLine != 0) return Remedy::mend;
  return s.outsideBytes > 0 ? Remedy::cropFill : Remedy::fill;
}

std::string hex0x(std::int64_t value) { return "0x" + hexText(value); }

}  // namespace

std::string placementCommand(const SourceReport& r, const TargetProfile& p) {
  const RecordSpread& s = r.spread;
  const Remedy remedy = remedyFor(s);
  if (remedy != Remedy::fill && remedy != Remedy::cropFill) return "";
  // srec_cat reads all of its input before it writes, so the file can be
  // remade in place.
  std::string command = s.lowerCase ? "tr a-z A-Z <LATEST.S19 | srec_cat " : "srec_cat ";
  if (s.overlapBytes > 0 || s.overlapUnsure) command += "-multiple ";
  if (s.badChecksum) command += "-ignore-checksums ";
  command += s.lowerCase ? "- " : "LATEST.S19 ";
  if (remedy == Remedy::cropFill)
    command += "-crop " + hex0x(p.windowStart) + " " + hex0x(p.windowEnd + 1) + " ";
  command +=
      "-fill 0xFF " + hex0x(p.windowStart) + " " + hex0x(s.insideEnd) + " -o LATEST.S19 -crlf";
  // srec_cat writes an S9 record only for a start address it has kept, and
  // -crop drops one outside the window.
  const bool startKept =
      s.plainEnd && (remedy == Remedy::fill ||
                     (s.startAddress >= p.windowStart && s.startAddress <= p.windowEnd));
  if (!startKept) command += " -execution-start-address=" + hex0x(p.windowStart);
  return command;
}

void printPlacementNote(const SourceReport& r, const TargetProfile& p, Console& con) {
  if (r.placement == Placement::byAddress) return;
  const RecordSpread& s = r.spread;
  const std::string start = fourDigitHex(p.windowStart);
  const std::string window = start + "-" + fourDigitHex(p.windowEnd);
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
  auto say = [&](const std::string& text) {
    printWords(con, "    " + text);
    con.endLine();
  };
  con.print("    Note: ");
  con.setColour(yellow);
  con.print("the bytes will not go to the addresses in the file.");
  con.setColour(lightGrey);
  con.endLine();
  say(why);
  const std::string readme = "(README: \"Making LATEST.S19\")";
  const Remedy remedy = remedyFor(s);
  if (remedy == Remedy::relink) {
    say(std::string(p.programName) + " fills " + window +
        ": assemble or link the program for that window.");
    if (s.outsideCodeBytes > 0 && s.otherCodeBytes == s.outsideCodeBytes && !s.otherProgram.empty())
      say("Its code is for " + fourDigitHex(s.otherStart) + "-" + fourDigitHex(s.otherEnd) +
          ": use " + s.otherProgram + " " + readme + ".");
    else
      say("More in the README, \"Making LATEST.S19\".");
    return;
  }
  if (remedy == Remedy::mend) {
    say("Line " + std::to_string(s.unreadableLine) +
        " is not a proper S-record: mend it, then remake the file by address");
    say(readme + ".");
    return;
  }
  if (s.overlapBytes > 0) {
    const std::int64_t more = s.overlapBytes - (s.overlapHigh - s.overlapLow + 1);
    say("Written twice: " + rangeText(s.overlapLow, s.overlapHigh) +
        (more > 0 ? " and " + std::to_string(more) + " more" : "") +
        "; the command keeps the later line's bytes.");
  }
  if (remedy == Remedy::cropFill) {
    say("Left out: " + rangeText(s.outsideLow, s.outsideHigh) + " (" +
        std::to_string(s.outsideBytes) + (s.outsideBytes == 1 ? " byte" : " bytes") +
        "), outside the EEPROM, all that " + std::string(p.programName) + " writes.");
    say("Press [ESC], crop to " + window + ", fill with FF " + readme + ":");
  } else {
    say("Press [ESC] and fill from " + start + " with FF " + readme + ":");
  }
  for (const std::string& row : commandRows(placementCommand(r, p))) con.printLine(row);
}

std::vector<std::string> commandRows(const std::string& command) {
  // A row of the screen takes 80 characters: the indent, the words, and a
  // blank and a backslash where the command goes on, as a shell reads it.
  constexpr std::size_t indent = 4;
  constexpr std::size_t room = 80 - indent - 2;
  std::vector<std::string> rows;
  std::string_view rest = command;
  while (rest.size() > room + 2) {
    std::size_t cut = rest.rfind(' ', room);
    if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ');
    if (cut == std::string_view::npos) break;
    rows.push_back(std::string(indent, ' ') + std::string(rest.substr(0, cut)) + " \\");
    rest.remove_prefix(cut + 1);
  }
  rows.push_back(std::string(indent, ' ') + std::string(rest));
  return rows;
}

}  // namespace hc11
