// Sizing LATEST.S19: what a line contributes, where the scan stops, how it
// fails, and the size report the operator reads.
#include "image/source_scan.h"

#include <gtest/gtest.h>

#include "image/source_bytes.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// One input file and the result expected of it. A count of 0 is a real result (a file of records
// without data), so failure needs the separate value -1.
struct ScanCase {
  const char* name;
  std::string file;
  int bytes;  // -1: the scan fails
  // Compared only when bytes is -1; the 0 in the succeeding rows is not looked at.
  ErrorCode code;
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

// Calls scanSource directly instead of running the whole program, so a failure arrives here as an
// exception with its code and not as text on the screen.
TEST_P(ScanTest, CountsOrFails) {
  const ScanCase& c = GetParam();
  ProgramRun run;
  // Written in lower case, unlike in the tests below, so the succeeding rows also depend on the
  // file being found under that spelling.
  run.dir.write("latest.s19", c.file);
  RunState state(kavlenProfile);
  Platform platform{run.screen, run.keys,   run.speaker, run.clock, run.files,
                    run.target, run.waiter, "",          true};
  if (c.bytes >= 0) {
    scanSource(state, platform);
    EXPECT_EQ(state.report.byteCount, c.bytes);
    // The file is left open at its first line for the installation pass.
    ASSERT_TRUE(state.sourceFile);
    // Line number 0 means that no line has been taken since the file was put back at its start; a
    // later pass would otherwise miss the first records.
    EXPECT_EQ(state.sourceFile->lineNumber(), 0);
  } else {
    try {
      scanSource(state, platform);
      // FAIL records the failure and leaves the function. Without it, a scan that returned
      // normally would pass a row that expects an error.
      FAIL() << "the scan did not fail";
    } catch (const PlatformFailure& f) {
      EXPECT_EQ(f.code, c.code);
      EXPECT_EQ(state.handler, Handler::none) << "no handler is in force while lines are read";
    }
  }
}

// A line adds half of its length beyond 10 characters, rounded down: 12 characters give 1 byte, 11
// give 0, and the 15 of S106F800AABBC04 give 2. Only the second character decides the line's kind,
// so "x9" ends the scan and "s0" is skipped; counted, that 16-character header would add 3. "S9"
// alone is accepted although "S1" is too short, so the terminator is recognised before the length
// is checked. Error 5 is a line that is too short, 62 a file that ends before its terminator.
// Ctrl-Z counts as the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanTest,
    ::testing::Values(ScanCase{"TerminatorFirst", "S9030000FC\r\n", 0, 0},
                      ScanCase{"TenCharactersAddNothing", "S103F80004\r\nS9\r\n", 0, 0},
                      ScanCase{"ElevenCharactersAddNothing", "S104F800A04\r\nS9\r\n", 0, 0},
                      ScanCase{"TwelveCharactersAddOne", "S104F800AA04\r\nS9\r\n", 1, 0},
                      ScanCase{"OddFieldDropsTheLoneDigit", "S106F800AABBC04\r\nS9\r\n", 2, 0},
                      ScanCase{"NothingAfterTheTerminatorIsRead",
                               "S104F800AA04\r\nS9\r\n\r\nxx\r\n", 1, 0},
                      ScanCase{"S5AndS7AreCountedLikeData",
                               "S5030001FB\r\nS705000000FA\r\nS104F800AA04\r\nx9\r\n", 2, 0},
                      ScanCase{"S0HeaderIsSkipped",
                               "S00C00006B61766C656E2E7331399D\r\nS104F800AA04\r\nS9\r\n", 1, 0},
                      ScanCase{"LowerCaseS0IsSkipped", "s00600004844521B\r\nS9\r\n", 0, 0},
                      ScanCase{"NoCarriageReturnAtTheEnd", "S104F800AA04\r\nS9030000FC", 1, 0},
                      ScanCase{"EmptyLineIsTooShort", "S104F800AA04\r\n\r\nS9\r\n", -1, 5},
                      ScanCase{"ShortLineIsTooShort", "S1\r\nS9\r\n", -1, 5},
                      ScanCase{"EmptyFileEndsTooEarly", "", -1, 62},
                      ScanCase{"NoTerminatingLine", "S104F800AA04\r\n", -1, 62},
                      ScanCase{"CtrlZBeforeTheTerminator", "S104F800AA04\r\n\x1AS9\r\n", -1, 62},
                      ScanCase{"LineFeedsAloneMakeOneLongLine",
                               "S104F800AA04\nS104F801AA03\nS9030000FC\n", -1, 62},
                      // A CR right after a lone LF stays in the line too.
                      ScanCase{"LineFeedThenCarriageReturnMakeOneLongLine",
                               "S104F800AA04\n\rS9030000FC\n\r", -1, 62}),
    [](const ::testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.name); });

TEST(Scan, LineFeedOnlyFileSaysWhatIsWrong) {
  ProgramRun run;
  run.dir.write("LATEST.S19", "S104F800AA04\nS9030000FC\n");
  run.interactive = false;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_TRUE(run.screen.shows("Input past end of file (error 62) in LATEST.S19 after line 1:"))
      << run.screen.text();
  EXPECT_TRUE(run.screen.shows("LF alone")) << run.screen.text();
  EXPECT_FALSE(run.screen.shows("Hit any key")) << "no key is awaited without a person there";
  // findRow gives -1 for text that is not on the screen.
  EXPECT_EQ(run.screen.findRow("File size"), -1) << "nothing of the size report is printed";
}

TEST(Scan, ShortLineReportNamesTheLine) {
  ProgramRun run;
  run.dir.write("LATEST.S19", "S104F800AA04\r\nS1\r\nS9\r\n");
  // A key typed before the report is discarded; the report waits for the
  // key pressed after it.
  run.keys.add("q");
  run.keyAt("Hit any key to return to system", "x");
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_TRUE(run.keys.ended()) << "the key after the report was awaited";
  // The report wraps between words on the 80-column screen: its first row is 79 characters long
  // with the trailing blank, and "hold" would no longer fit. The blank therefore belongs to the
  // expected text.
  EXPECT_EQ(run.screen.lastLines(6),
            (std::vector<std::string>{
                "",
                "Illegal function call (error 5) in LATEST.S19 line 2: the line is too short to ",
                "hold a data field (2 characters, at least 10 needed)",
                "",
                "Hit any key to return to system",
                "",
            }));
  EXPECT_EQ(run.screen.findRow("File size"), -1) << "nothing of the size report is printed";
}

// The report from its empty first line to its last line.
std::vector<std::string> sizeReport(const TargetProfile& profile, int bytes) {
  // Runs the program up to the mode prompt, where the queued ESC ends it before anything is
  // installed.
  ProgramRun run(profile);
  run.dir.write("LATEST.S19", srecordFile(bytes, profile.windowStart));
  run.keys.add(Key(1, escKey));
  EXPECT_EQ(run.start(), exitOperatorLeft);
  auto lines = run.screen.lines();
  const auto end = run.screen.findRow("Actual EEPROM readout");
  // The range leaves out the heading's row and the empty row above it. For an empty kavlen file
  // the heading is at row 8, so rows 0 to 6 are returned.
  return std::vector<std::string>(lines.begin(), lines.begin() + end - 1);
}

// The last address is start + size - 1. With 0 bytes that lies one below the start, F7FF, and the
// report prints it as it is; 2048 bytes (800 hex) end exactly at FFFF and bring no warning.
TEST(SizeReport, FitsExactlyAndEmpty) {
  const std::vector<std::string> kavlenHead{
      "", "Ready to install user software in HC11 EEPROM.",
      "If program has no vector list and is small enough, a default",
      " pseudovector list will be added, targeted on upper end of RAM.", ""};
  auto expect = [&](std::vector<std::string> tail) {
    auto all = kavlenHead;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  EXPECT_EQ(sizeReport(kavlenProfile, 0),
            expect({"    File size: 0 bytes hex (0 bytes decimal)",
                    "    Program will occupy EEPROM locations F800 to F7FF."}));
  EXPECT_EQ(sizeReport(kavlenProfile, 2048),
            expect({"    File size: 800 bytes hex (2048 bytes decimal)",
                    "    Program will occupy EEPROM locations F800 to FFFF."}));
  EXPECT_EQ(sizeReport(tormidProfile, 512),
            (std::vector<std::string>{"", "Ready to install user software in HC11 EEPROM.", "",
                                      "    File size: 200 bytes hex (512 bytes decimal)",
                                      "    Program will occupy EEPROM locations B600 to B7FF."}));
}

// The discarded count is the file size less the window: 3000 - 2048 = 952 and 600 - 512 = 88. An
// excess of exactly 1 has its own singular wording in both note lines. The address range is that
// of the full window, whatever the file size.
TEST(SizeReport, TooLargeFiles) {
  auto tail = [](const TargetProfile& p, int bytes) {
    auto all = sizeReport(p, bytes);
    // A file that is too large gets four closing lines: the size, two lines of note, and the
    // range.
    return std::vector<std::string>(all.end() - 4, all.end());
  };
  EXPECT_EQ(tail(kavlenProfile, 2049),
            (std::vector<std::string>{
                "    File size: 801 bytes hex (2049 bytes decimal)",
                "    Note: not all of it will fit. The last byte will be discarded.",
                "    That might be OK if the discarded byte is just part of a comment, etc.",
                "    Program will be trimmed to occupy EEPROM locations F800 to FFFF."}));
  EXPECT_EQ(tail(kavlenProfile, 3000),
            (std::vector<std::string>{
                "    File size: BB8 bytes hex (3000 bytes decimal)",
                "    Note: not all of it will fit. The last 952 bytes will be discarded.",
                "    That might be OK if the discarded bytes are just part of a comment, etc.",
                "    Program will be trimmed to occupy EEPROM locations F800 to FFFF."}));
  EXPECT_EQ(tail(tormidProfile, 600),
            (std::vector<std::string>{
                "    File size: 258 bytes hex (600 bytes decimal)",
                "    Note: not all of it will fit. The last 88 bytes will be discarded.",
                "    That might be OK if the discarded bytes are just part of a comment, etc.",
                "    Program will be trimmed to occupy EEPROM locations B600 to B7FF."}));
  // Element 1 of the four is the first note line; 513 is one byte over the smaller window of 512.
  EXPECT_EQ(tail(tormidProfile, 513)[1],
            "    Note: not all of it will fit. The last byte will be discarded.");
}

TEST(SizeReport, OnlyTheWarningWordsAreYellow) {
  ProgramRun run(tormidProfile);
  run.dir.write("LATEST.S19", srecordFile(600, tormidProfile.windowStart));
  run.keys.add(Key(1, escKey));
  run.start();
  const auto row = static_cast<std::size_t>(run.screen.findRow("    Note: "));
  const std::string line = run.screen.lines()[row];
  // find counts from 0 and screen columns from 1, hence the + 1. The end is exclusive: the words
  // fill columns 11 to 33, and the blank before "The" at column 34 is already light grey.
  const int start = static_cast<int>(line.find("not all")) + 1;
  const int end = static_cast<int>(line.find(" The last")) + 1;
  for (int col = 1; col <= static_cast<int>(line.size()); ++col) {
    const int expected = col >= start && col < end ? yellow : lightGrey;
    EXPECT_EQ(run.screen.cell(row, col).fg, expected) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).bg, black) << "column " << col;
  }
}

// A data piece is read as hexadecimal up to its first character that is
// not a digit; one that starts with such a character is a failure.
TEST(DataPiece, ReadingStopsAtTheFirstCharacterThatIsNotADigit) {
  // -1 marks a piece that must throw. "0G" yields a genuine 0, so 0 could not serve as the mark,
  // and "G1" fails although a digit follows.
  for (const auto& [piece, value] : std::vector<std::pair<std::string, int>>{
           {"7F", 0x7F}, {"0G", 0}, {"1Z", 1}, {"ZZ", -1}, {"G1", -1}}) {
    if (value < 0) {
      EXPECT_THROW(pieceValue(piece, 1, 0), PlatformFailure) << piece;
    } else {
      EXPECT_EQ(pieceValue(piece, 1, 0), value) << piece;
    }
  }
}

}  // namespace
}  // namespace hc11::test
