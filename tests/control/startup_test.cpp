// Start-up: the command line, the help screen and the port it selects.
#include "control/startup.h"

#include <gtest/gtest.h>

#include <map>

#include "failure/error_text.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// The help screen as the operator reads it, "requred" and all.
const std::vector<std::string>& helpScreen() {
  static const std::vector<std::string> lines{
      "KAVLEN.EXE - a program for installing software in Motorola HC11E2 or similar",
      "microcontrollers which use internal 2K EEPROM as the sole program memory.",
      "Source code for this version is KAVLENNR.",
      "",
      "Default serial port is COM1. To use COM2, type KAVLEN 2 at the DOS prompt.",
      "Uses serial port on personal computer to connect to serial port on HC11-based",
      "equipment. No hardware handshake is needed, so short haul modems may be used",
      "over 1 or 2 twisted pairs (use direct RS-232 line if under about 500 feet long).",
      "This version is designed to be compatible with USB to serial converters",
      "and the DOS virtual machine in Windows XP.",
      "This version is fixed at 1200 baud, no parity, 8 data & 1 stop.",
      "The accompanying .BIN file sets the HC11 chip to these parameters also.",
      "",
      "The HC11 EEPROM may be programmed either SOFT (2 milliseconds per EEPROM cell)",
      "or HARD (10 milliseconds per EEPROM cell).",
      "When RESET is pressed on the HC11 equipment, and if the HC11 is in boot mode,",
      "the programming process will start automatically.",
      "",
      "Other files requred in default directory:",
      "    LATEST.S19 - Program to be downloaded, in Motorola S-record format.",
      "    KAVLEN.BIN - Envoy program which goes to HC11 first, & arranges for",
      "    installation of user software.",
  };
  return lines;
}

TEST(Startup, HelpScreenIsClearedFirstAndEndsAtOnce) {
  for (const char* tail : {"/?", "x/?", "/?2", "help/?", "  /?  "}) {
    ProgramRun run;
    EXPECT_EQ(run.start(tail), exitInstalled) << tail;
    EXPECT_EQ(run.screen.clears, 1) << tail;
    EXPECT_EQ(run.target.opens, 0) << tail;
    const auto lines = run.screen.lines();
    ASSERT_EQ(lines.size(), 22u) << tail;
    EXPECT_EQ(lines, helpScreen()) << tail;
    EXPECT_EQ(lines.front(),
              "KAVLEN.EXE - a program for installing software in Motorola HC11E2 or similar");
    // The 80-character line is followed straight by the next, with no empty
    // row between them.
    EXPECT_EQ(lines[7],
              "over 1 or 2 twisted pairs (use direct RS-232 line if under about 500 feet long).");
    EXPECT_EQ(lines[8], "This version is designed to be compatible with USB to serial converters");
    EXPECT_EQ(lines[20], "    KAVLEN.BIN - Envoy program which goes to HC11 first, & arranges for");
    EXPECT_EQ(lines[21], "    installation of user software.");
    EXPECT_EQ(run.screen.cursorColumn(), 35) << "the cursor stays behind the last text";
  }
}

TEST(Startup, TormidShowsTheSameHelp) {
  ProgramRun kavlen, tormid(tormidProfile);
  kavlen.start("/?");
  tormid.start("/?");
  EXPECT_EQ(kavlen.screen.lines(), tormid.screen.lines());
}

TEST(Startup, PortDigitFromTheCommandLine) {
  const std::vector<std::pair<std::string, char>> cases{
      {"", '1'},   {"2", '2'}, {"  2  ", '2'}, {"/2", '2'}, {"COM2", '2'}, {"com2", '2'},
      {"12", '2'}, {"3", '1'}, {"COM3", '1'},  {"x", '1'},  {"\t2", '2'}};
  for (const auto& [tail, digit] : cases) {
    ProgramRun run;
    RunState state(kavlenProfile);
    Platform platform{run.screen, run.keys,   run.speaker, run.clock, run.files,
                      run.target, run.waiter, tail,        true};
    startUp(state, platform);
    EXPECT_EQ(state.portDigit, digit) << '"' << tail << '"';
    EXPECT_EQ(state.envoyFileName, "kavlen.BIN");
    EXPECT_EQ(state.errorText[57], "Device I/O error");
    EXPECT_EQ(state.errorText[1], "-");
  }
}

TEST(Startup, CommandLineIsTrimmedOfBlanksOnlyAndUpperCased) {
  ProgramRun run;
  RunState state(kavlenProfile);
  Platform platform{run.screen, run.keys,   run.speaker,      run.clock, run.files,
                    run.target, run.waiter, "  \tcom\xE9x  ", true};
  startUp(state, platform);
  EXPECT_EQ(state.commandLine, "\tCOM\xE9X");
}

TEST(Startup, ExitPromptWaitsForEscOnly) {
  ProgramRun run;
  run.dir.write("LATEST.S19", srecordFile(1));
  run.dir.write("kavlen.BIN", "");
  run.keyAt("Press [ESC] if you do not want", "s");
  // Enter, a letter and F1 do nothing at the exit prompt; ESC ends the run.
  for (Key k : {Key("\r"), Key("a"), Key{'\0', '\x3B'}})
    run.keyAt("Press [ESC] to return to editor.", k);
  run.escAt("Press [ESC] to return to editor.");
  EXPECT_EQ(run.start(), exitInstalled);
  EXPECT_TRUE(run.keys.ended()) << "every key was read";
  EXPECT_EQ(run.screen.lastLines(3),
            (std::vector<std::string>{"", "Press [ESC] to return to editor.", ""}));
}

TEST(ErrorTexts, TheTableWordForWord) {
  const std::map<int, std::string> words{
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
  std::array<std::string, 77> table;
  loadErrorTexts(table);
  for (int n = 1; n <= 76; ++n) {
    const auto known = words.find(n);
    EXPECT_EQ(table[static_cast<std::size_t>(n)], known == words.end() ? "-" : known->second)
        << "entry " << n;
  }
}

}  // namespace
}  // namespace hc11::test
