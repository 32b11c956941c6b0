// Files whose records would not land at their own addresses: the size report
// says so after its occupy or trim line, and a file that runs on without a
// break from the window's start shows the report it always did.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/source_scan.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// The lines a run prints from its start up to the readout introduction,
// which follows the size report.
std::vector<std::string> reportOf(ProgramRun& run) {
  run.keys.add(Key(1, escKey));
  EXPECT_EQ(run.start(), exitOperatorLeft);
  const auto lines = run.screen.lines();
  const auto end = run.screen.findRow("Actual EEPROM readout");
  EXPECT_GT(end, 0) << run.screen.text();
  return std::vector<std::string>(lines.begin(), lines.begin() + end - 1);
}

std::vector<std::string> reportOf(const TargetProfile& profile, const std::string& file) {
  ProgramRun run(profile);
  run.dir.write("LATEST.S19", file);
  return reportOf(run);
}

// The note: its warning line, the line that says where it first goes wrong
// (`why`), and the advice for the file's shape.
std::vector<std::string> note(const std::string& why, std::vector<std::string> advice) {
  std::vector<std::string> lines{"    Note: the bytes will not go to the addresses in the file.",
                                 "    " + why};
  lines.insert(lines.end(), advice.begin(), advice.end());
  return lines;
}

const std::string readme = "(README: \"Making LATEST.S19\")";
// The advice for records that all lie in the window.
std::vector<std::string> fill(const std::string& start, std::vector<std::string> command) {
  command.insert(command.begin(),
                 "    Press [ESC] and fill from " + start + " with FF " + readme + ":");
  return command;
}

struct Shape {
  const char* name;
  const TargetProfile* profile;
  std::string file;
  std::string lastReportLine;      // the occupy or trim line
  std::vector<std::string> after;  // what follows it: the note, or nothing
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ShapeTest, NoteFollowsTheOccupyOrTrimLine) {
  const Shape& c = GetParam();
  const auto report = reportOf(*c.profile, c.file);
  const auto line = std::find(report.begin(), report.end(), c.lastReportLine);
  ASSERT_NE(line, report.end()) << ::testing::PrintToString(report);
  EXPECT_EQ(std::vector<std::string>(line + 1, report.end()), c.after);
  // The readout introduction and the mode prompt below it take 18 of the 25
  // rows: every row of the note stays on the screen at the prompt.
  EXPECT_LE(c.after.size(), 7u);
}

// objcopy's header for a file named LATEST.S19.
const std::string s0 = "S00D00004C41544553542E5331393A\r\n";
const std::string s9 = "S903F80004\r\n";
// Five bytes of code at F800 and the 42 bytes of the vector table at FFD6
// (every vector to F800), as objcopy writes them without --gap-fill.
const std::string code = "S108F8008E00FF20FE54\r\n";
const std::string vectors =
    "S113FFD6F800F800F800F800F800F800F800F80057\r\n"
    "S113FFE6F800F800F800F800F800F800F800F80047\r\n"
    "S10DFFF6F800F800F800F800F80025\r\n";
// An A1 program: code at B600 and the 64 bytes of vectors at FFC0-FFFF.
const std::string a1Program = [] {
  const std::string table = srecords(std::string(64, '\xB6'), 0xFFC0);
  return "S108B6008E00FF20FE96\r\n" + table.substr(0, table.size() - 12) + "S903B60046\r\n";
}();
// `file` without its last line (the S9 record srecords writes).
std::string withoutEnd(const std::string& file) { return file.substr(0, file.size() - 12); }

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShapeTest,
    ::testing::Values(
        Shape{"ContiguousS1",
              &kavlenProfile,
              s0 + srecordFile(40),
              "    Program will occupy EEPROM locations F800 to F827.",
              {}},
        Shape{"ContiguousS1ForTormid",
              &tormidProfile,
              srecordFile(40, 0xB600),
              "    Program will occupy EEPROM locations B600 to B627.",
              {}},
        // Lower-case records are judged as upper-case ones.
        Shape{"ContiguousLowerCase",
              &kavlenProfile,
              lowerCase(s0 + srecordFile(40)),
              "    Program will occupy EEPROM locations F800 to F827.",
              {}},
        // The same file made contiguous by objcopy --gap-fill 0xff: a short
        // first record, then the fill, then the vectors.
        Shape{"GapFilled",
              &kavlenProfile,
              s0 + "S108F8008E00FF20FE54\r\n" + withoutEnd(srecordFile(2048 - 5 - 42, 0xF805)) +
                  vectors + s9,
              "    Program will occupy EEPROM locations F800 to FFFF.",
              {}},
        Shape{"VectorTableAfterTheCode", &kavlenProfile, s0 + code + vectors + s9,
              "    Program will occupy EEPROM locations F800 to F82E.",
              note("Line 3 is for FFD6, after a gap; its bytes would go to F805 on.",
                   fill("F800", {"    srec_cat LATEST.S19 -fill 0xFF 0xF800 0x10000 -o LATEST.S19 "
                                 "-crlf"}))},
        Shape{
            "LowerCaseVectorTableAfterTheCode", &kavlenProfile, lowerCase(s0 + code + vectors + s9),
            "    Program will occupy EEPROM locations F800 to F82E.",
            note("Line 3 is for FFD6, after a gap; its bytes would go to F805 on.",
                 fill("F800", {"    tr a-z A-Z <LATEST.S19 | srec_cat - -fill 0xFF 0xF800 0x10000 "
                               "-o \\",
                               "    LATEST.S19 -crlf"}))},
        Shape{"CodeAboveTheWindowStart", &kavlenProfile, s0 + "S108F8108E00FF20FE44\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F804.",
              note("Line 2, the first data record, is for F810; its bytes would go to F800 on.",
                   fill("F800", {"    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF815 -o LATEST.S19 "
                                 "-crlf"}))},
        // srec_cat passes over an end line that is not an S-record, and then
        // writes no S9 unless told to.
        Shape{"EndLineNotARecord", &kavlenProfile, "S108F8108E00FF20FE44\r\nX9\r\n",
              "    Program will occupy EEPROM locations F800 to F804.",
              note("Line 1, the first data record, is for F810; its bytes would go to F800 on.",
                   fill("F800", {"    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF815 -o LATEST.S19 "
                                 "-crlf \\",
                                 "    -execution-start-address=0xF800"}))},
        Shape{"ForAnotherChip", &tormidProfile, srecordFile(40),
              "    Program will occupy EEPROM locations B600 to B627.",
              note("Line 1, the first data record, is for F800; its bytes would go to B600 on.",
                   {"    tormid fills B600-B7FF: assemble or link the program for that window.",
                    "    Its code is for F800-FFFF: use kavlen " + readme + "."})},
        // Its vectors lie in kavlen's window, but its code does not.
        Shape{"A1ProgramForKavlen", &kavlenProfile, a1Program,
              "    Program will occupy EEPROM locations F800 to F844.",
              note("Line 1, the first data record, is for B600; its bytes would go to F800 on.",
                   {"    kavlen fills F800-FFFF: assemble or link the program for that window.",
                    "    Its code is for B600-B7FF: use tormid " + readme + "."})},
        Shape{"LinkedForRam", &kavlenProfile, "S10800008E00FF20FE4C\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F804.",
              note("Line 1, the first data record, is for 0000; its bytes would go to F800 on.",
                   {"    kavlen fills F800-FFFF: assemble or link the program for that window.",
                    "    More in the README, \"Making LATEST.S19\"."})},
        // The vectors are for FFC0-FFFF, outside the A1's EEPROM.
        Shape{"A1ProgramWithItsVectors", &tormidProfile, a1Program,
              "    Program will occupy EEPROM locations B600 to B644.",
              note("Line 2 is for FFC0, after a gap; its bytes would go to B605 on.",
                   {"    Left out: FFC0-FFFF (64 bytes), outside the EEPROM, all that tormid "
                    "writes.",
                    "    Press [ESC], crop to B600-B7FF, fill with FF " + readme + ":",
                    "    srec_cat LATEST.S19 -crop 0xB600 0xB800 -fill 0xFF 0xB600 0xB605 -o \\",
                    "    LATEST.S19 -crlf"})},
        Shape{"Overlap", &kavlenProfile, "S107F80001020304F6\r\nS105F802AABB9B\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F805.",
              note("Line 2 is for F802, inside line 1; its bytes would go to F804 on.",
                   {"    Written twice: F802-F803; the command keeps the later line's bytes.",
                    "    Press [ESC] and fill from F800 with FF " + readme + ":",
                    "    srec_cat -multiple LATEST.S19 -fill 0xFF 0xF800 0xF804 -o LATEST.S19 "
                    "-crlf"})},
        // Twice-written cells in more than one run: the first is named and the
        // rest counted.
        Shape{"OverlapInRuns", &kavlenProfile,
              "S109F800010203040506E9\r\nS104F801AA58\r\nS105F804BBCC77\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F808.",
              note("Line 2 is for F801, inside line 1; its bytes would go to F806 on.",
                   {"    Written twice: F801 and 2 more; the command keeps the later line's bytes.",
                    "    Press [ESC] and fill from F800 with FF " + readme + ":",
                    "    srec_cat -multiple LATEST.S19 -fill 0xFF 0xF800 0xF806 -o LATEST.S19 "
                    "-crlf"})},
        // Above 16 bits too, where S3 records put their bytes.
        Shape{"OverlapAbove16Bits", &kavlenProfile,
              "S109F800010203040506E9\r\nS3090002000001020304EA\r\nS30700020002AABB8F\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F80F.",
              note("Line 2 is an S3 record, not S1: part of its address would go in as data.",
                   {"    Written twice: 20002-20003; the command keeps the later line's bytes.",
                    "    Left out: 20000-20003 (6 bytes), outside the EEPROM, all that kavlen "
                    "writes.",
                    "    Press [ESC], crop to F800-FFFF, fill with FF " + readme + ":",
                    "    srec_cat -multiple LATEST.S19 -crop 0xF800 0x10000 -fill 0xFF 0xF800 \\",
                    "    0xF806 -o LATEST.S19 -crlf"})},
        // Wrong checksums (these two records' are), which the scan never
        // looks at, srec_cat passes over when told to.
        Shape{"RepeatsTheRecordBefore", &kavlenProfile, "S105F800AABB95\r\nS105F800CCDD51\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F803.",
              note("Line 2 is for F800, inside line 1; its bytes would go to F802 on.",
                   {"    Written twice: F800-F801; the command keeps the later line's bytes.",
                    "    Press [ESC] and fill from F800 with FF " + readme + ":",
                    "    srec_cat -multiple -ignore-checksums LATEST.S19 -fill 0xFF 0xF800 0xF802 "
                    "\\",
                    "    -o LATEST.S19 -crlf"})},
        Shape{"GoesBackBelowTheRecordBefore", &kavlenProfile,
              srecordFile(32).substr(0, 2 * 44) + "S105F000AABBA4\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F821.",
              note("Line 3 is for F000, below line 2; its bytes would go to F820 on.",
                   {"    Left out: F000-F001 (2 bytes), outside the EEPROM, all that kavlen "
                    "writes.",
                    "    Press [ESC], crop to F800-FFFF, fill with FF " + readme + ":",
                    "    srec_cat -ignore-checksums LATEST.S19 -crop 0xF800 0x10000 -fill 0xFF \\",
                    "    0xF800 0xF820 -o LATEST.S19 -crlf"})},
        // The window's last cell is judged as any other: a record whose first
        // byte would go there but is for elsewhere gets the note, and one that
        // is for that cell gets none.
        Shape{"BelowTheRecordBeforeAtTheLastCell", &tormidProfile,
              withoutEnd(srecordFile(511, 0xB600)) + "S105B000AABBE5\r\n" + s9,
              "    Program will be trimmed to occupy EEPROM locations B600 to B7FF.",
              note("Line 33 is for B000, below line 32; its bytes would go to B7FF on.",
                   {"    Left out: B000-B001 (2 bytes), outside the EEPROM, all that tormid "
                    "writes.",
                    "    Press [ESC], crop to B600-B7FF, fill with FF " + readme + ":",
                    "    srec_cat LATEST.S19 -crop 0xB600 0xB800 -fill 0xFF 0xB600 0xB7FF -o \\",
                    "    LATEST.S19 -crlf -execution-start-address=0xB600"})},
        Shape{"ForTheLastCell",
              &tormidProfile,
              withoutEnd(srecordFile(511, 0xB600)) + "S104B7FFAA9B\r\n" + s9,
              "    Program will occupy EEPROM locations B600 to B7FF.",
              {}},
        // srec_cat -address-length=3, with an S9 in place of its S8.
        Shape{"S2Records", &kavlenProfile,
              "S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\r\n"
              "S22400F8008E00FF20FE00000000000000000000000000000000000000000000000000000038\r\n"
              "S20C00F8200000000000000000DB\r\nS5030002FA\r\n" +
                  s9,
              "    Program will occupy EEPROM locations F800 to F829.",
              note("Line 2 is an S2 record, not S1: part of its address would go in as data.",
                   fill("F800", {"    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF828 -o LATEST.S19 "
                                 "-crlf"}))},
        Shape{"S3Record", &kavlenProfile, "S30A0000F8008E00FF20FE52\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F806.",
              note("Line 1 is an S3 record, not S1: part of its address would go in as data.",
                   fill("F800", {"    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF805 -o LATEST.S19 "
                                 "-crlf"}))},
        Shape{"S7DoesNotEndTheData", &kavlenProfile, "S104F800AA04\r\nS70500000000FA\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F802.",
              note("Line 2 is an S7 record, not S1: part of its address would go in as data.",
                   fill("F800", {"    srec_cat -ignore-checksums LATEST.S19 -fill 0xFF 0xF800 "
                                 "0xF801 -o \\",
                                 "    LATEST.S19 -crlf"}))},
        // srec_cat -offset 0xF800, as it writes it.
        Shape{"SrecCatWithHeaderAndCount",
              &kavlenProfile,
              "S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\r\n"
              "S123F8008E00FF20FE00000000000000000000000000000000000000000000000000000039\r\n"
              "S10BF8200000000000000000DC\r\nS5030002FA\r\nS903F80004\r\n",
              "    Program will occupy EEPROM locations F800 to F827.",
              {}},
        // The scan is lax: lines need not be S-records, and such lines have
        // no address to go by.
        Shape{"AddresslessLaxLines",
              &kavlenProfile,
              "X10AF810AABBCCDDEEFF00\r\nx104F000AA00\r\nx9\r\n",
              "    Program will occupy EEPROM locations F800 to F806.",
              {}},
        // Their bytes still move the cells of the records after them; a
        // tool would pass over them, so no command is given.
        Shape{"LaxLineThenARecordForTheStart", &kavlenProfile,
              "X104F800AA00\r\nS104F800BB04\r\nx9\r\n",
              "    Program will occupy EEPROM locations F800 to F801.",
              note("Line 2 is for F800, below the data before it; its bytes would go to F801 on.",
                   {"    Line 1 is not a proper S-record: mend it, then remake the file by "
                    "address",
                    "    " + readme + "."})},
        // Records that srec_cat refuses: a count that is not the line's
        // length, a count record that does not count the records before it.
        Shape{"HeaderOfTheWrongLength", &kavlenProfile,
              "S00F00004C41544553542E533139D2\r\n" + code + vectors + s9,
              "    Program will occupy EEPROM locations F800 to F82E.",
              note("Line 3 is for FFD6, after a gap; its bytes would go to F805 on.",
                   {"    Line 1 is not a proper S-record: mend it, then remake the file by "
                    "address",
                    "    " + readme + "."})},
        Shape{"CountRecordMiscounts", &kavlenProfile, code + vectors + "S5030009F3\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F82E.",
              note("Line 2 is for FFD6, after a gap; its bytes would go to F805 on.",
                   {"    Line 5 is not a proper S-record: mend it, then remake the file by "
                    "address",
                    "    " + readme + "."})},
        // A record without data puts no byte anywhere.
        Shape{"EmptyRecordAnywhere",
              &kavlenProfile,
              "S104F800AA04\r\nS1031234B5\r\nS104F801BB04\r\n" + s9,
              "    Program will occupy EEPROM locations F800 to F801.",
              {}},
        // Bytes past the window's size are never sent; where their records
        // point does not matter.
        Shape{"BreakOnlyPastTheWindow",
              &tormidProfile,
              srecordFile(512, 0xB600).substr(0, 32 * 44) + "S104F000AA61\r\n" + s9,
              "    Program will be trimmed to occupy EEPROM locations B600 to B7FF.",
              {}},
        Shape{"NoteAfterTheTrimLine", &tormidProfile, "S104B600AA9B\r\n" + srecordFile(600, 0xB700),
              "    Program will be trimmed to occupy EEPROM locations B600 to B7FF.",
              note("Line 2 is for B700, after a gap; its bytes would go to B601 on.",
                   {"    Left out: B800-B957 (344 bytes), outside the EEPROM, all that tormid "
                    "writes.",
                    "    Press [ESC], crop to B600-B7FF, fill with FF " + readme + ":",
                    "    srec_cat LATEST.S19 -crop 0xB600 0xB800 -fill 0xFF 0xB600 0xB800 -o \\",
                    "    LATEST.S19 -crlf -execution-start-address=0xB600"})}),
    [](const ::testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

TEST(PlacementNote, ContiguousFileShowsTodaysReportInItsColours) {
  ProgramRun run;
  run.dir.write("LATEST.S19", s0 + srecordFile(291));
  const auto report = reportOf(run);
  EXPECT_EQ(report, (std::vector<std::string>{
                        "", "Ready to install user software in HC11 EEPROM.",
                        "If program has no vector list and is small enough, a default",
                        " pseudovector list will be added, targeted on upper end of RAM.", "",
                        "    File size: 123 bytes hex (291 bytes decimal)",
                        "    Program will occupy EEPROM locations F800 to F922."}));
  EXPECT_EQ(run.screen.lines()[report.size()], "") << "the readout introduction follows at once";
  for (std::size_t row = 0; row < report.size(); ++row)
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(run.screen.cell(row, col).fg, lightGrey) << row << ":" << col;
      EXPECT_EQ(run.screen.cell(row, col).bg, black) << row << ":" << col;
    }
}

TEST(PlacementNote, OnlyTheWarningWordsAreYellow) {
  ProgramRun run;
  run.dir.write("LATEST.S19", s0 + code + vectors + s9);
  reportOf(run);
  const auto row = static_cast<std::size_t>(run.screen.findRow("    Note: "));
  const std::string line = run.screen.lines()[row];
  const int start = static_cast<int>(line.find("the bytes")) + 1;
  const int end = static_cast<int>(line.size()) + 1;
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(run.screen.cell(row, col).fg, col >= start && col < end ? yellow : lightGrey)
        << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).bg, black) << "column " << col;
  }
  for (std::size_t next = row + 1; next <= row + 4; ++next)
    for (int col = 1; col <= 80; ++col)
      EXPECT_EQ(run.screen.cell(next, col).fg, lightGrey) << next << ":" << col;
}

TEST(PlacementNote, ALongLineBreaksBetweenWords) {
  // Lines without data put no byte anywhere and move the line number on, up
  // to where the line no longer fits a row.
  std::string file;
  for (int i = 0; i < 99998; ++i) file += "S1031234B5\r\n";
  file += "S108F8108E00FF20FE44\r\n" + s9;
  const auto report = reportOf(kavlenProfile, file);
  const auto at =
      std::find(report.begin(), report.end(),
                "    Line 99999, the first data record, is for F810; its bytes would go to F800 ");
  ASSERT_NE(at, report.end()) << ::testing::PrintToString(report);
  ASSERT_NE(at + 1, report.end());
  EXPECT_EQ(*(at + 1), "on.");
}

// Each attempt scans the file anew: a file mended between two attempts
// loses its note, and one broken in between gets it.
TEST(PlacementNote, EachScanJudgesTheFileAnew) {
  ProgramRun run;
  RunState state(kavlenProfile);
  Platform platform{run.screen, run.keys,   run.speaker, run.clock, run.files,
                    run.target, run.waiter, "",          true};
  const std::vector<std::pair<std::string, Placement>> files{
      {s0 + code + vectors + s9, Placement::gap},
      {srecordFile(40), Placement::byAddress},
      {srecordFile(40, 0xF810), Placement::notAtStart}};
  for (const auto& [file, placement] : files) {
    run.dir.write("LATEST.S19", file);
    scanSource(state, platform);
    state.sourceFile.reset();
    EXPECT_EQ(state.report.placement, placement);
  }
  EXPECT_EQ(state.report.placementLine, 1);
  EXPECT_EQ(state.report.recordAddress, 0xF810);
  EXPECT_EQ(state.report.previousRecordLine, 0);
}

// Going on after the note installs the same bytes as before, in file
// order; the end says where they went, in a line of its own, and the
// status tells a script so.
TEST(PlacementNote, WhatIsSentDoesNotChangeAndTheEndSaysWhereItWent) {
  struct Case {
    const TargetProfile* profile;
    std::string file;
    std::vector<std::uint8_t> sent;
    std::string start;
  };
  std::vector<std::uint8_t> kavlenSent{0x8E, 0x00, 0xFF, 0x20, 0xFE};
  for (int i = 0; i < 21; ++i) kavlenSent.insert(kavlenSent.end(), {0xF8, 0x00});
  std::vector<std::uint8_t> tormidSent{0x8E, 0x00, 0xFF, 0x20, 0xFE};
  tormidSent.insert(tormidSent.end(), 64, 0xB6);
  for (const Case& c : {Case{&kavlenProfile, s0 + code + vectors + s9, kavlenSent, "F800"},
                        Case{&tormidProfile, a1Program, tormidSent, "B600"}}) {
    ProgramRun run(*c.profile);
    run.dir.write("LATEST.S19", c.file);
    run.dir.write(std::string(c.profile->envoyFileName), std::string(256, '\x01'));
    run.keyAt("Press [ESC] if you do not want to proceed", "s");
    run.escAt("Press [ESC] to return to editor.");
    EXPECT_EQ(run.start(), exitInstalledInFileOrder);
    EXPECT_EQ(run.target.eeprom, c.sent);
    const std::string count = std::to_string(c.sent.size());
    EXPECT_EQ(
        run.screen.linesFrom("Downloading complete."),
        (std::vector<std::string>{
            "Downloading complete. " + count + " bytes installed.",
            "The bytes went in from " + c.start + " on, not at the addresses in LATEST.S19.",
            "Program should be running in HC11.", "", "Press [ESC] to return to editor.", ""}));
  }
}

}  // namespace
}  // namespace hc11::test
