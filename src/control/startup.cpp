#include "control/startup.h"

#include <algorithm>

#include "core/text_format.h"
#include "failure/error_text.h"

namespace hc11 {

namespace {

#ifndef HC11_VERSION
#error "the build passes the program's version as HC11_VERSION"
#endif
constexpr const char* programVersion = HC11_VERSION;

// The help screen is the same in both programs: the original text, names
// and all, which users of the first version know.
constexpr const char* helpLines[] = {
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
};

// The options of today's command line, one row each: what is typed and what
// it does. An option added later gets its row here, and the usage text
// lists it with the others.
struct OptionRow {
  const char* typed;
  const char* does;
};
constexpr OptionRow optionRows[] = {
    {"2", "use COM2 (any \"2\" on the command line); otherwise COM1"},
    {"--fast", "the data pass at 9600 baud, our envoy only (assumes E = 2 MHz)"},
    {"--help, -h", "show this text (alone on the command line)"},
    {"--version", "show the program's name and version (alone on the command line)"},
    {"/?", "show the DOS help screen (anywhere on the command line)"},
};

// The usage text of `--help`: what a user of today's systems needs to run
// the program, its files, its port variables and how it ends.
void showUsage(const TargetProfile& p, Platform& platform) {
  Console& con = platform.console;
  const std::string name(p.programName);
  const std::string envoy(p.envoyFileName);
  con.printLine(name + " installs a program into the " + std::to_string(p.capacity) +
                "-byte EEPROM at " + fourDigitHex(p.windowStart) + "-" + fourDigitHex(p.windowEnd) +
                " of a");
  con.printLine(std::string(p.chipName) +
                " over a serial line, through the chip's bootstrap mode.");
  con.endLine();
  con.printLine("Usage: " + name +
                " [2] [--fast]    install LATEST.S19 through COM1, or COM2 with 2");
  con.printLine("       " + name + " OPTION");
  con.endLine();
  con.printLine("It tells how LATEST.S19 fits the EEPROM, asks for hard (P) or soft (any other");
  con.printLine("key) programming, waits for the board to be reset in bootstrap mode, sends the");
  con.printLine("envoy and the data bytes at 1200 baud 8N1 (with --fast the data at 9600) and");
  con.printLine("shows each byte the chip echoes.");
  con.endLine();
  con.printLine("Options:");
  for (const OptionRow& row : optionRows) {
    std::string typed = "  " + std::string(row.typed);
    typed.resize(std::max<std::size_t>(typed.size() + 2, 16), ' ');
    con.printLine(typed + row.does);
  }
  con.endLine();
  con.printLine("Files, in the current directory (in another letter case too, if it is alone):");
  con.printLine("  LATEST.S19    the program, in Motorola S-records with CR LF line ends");
  std::string envoyRow = "  " + envoy;
  envoyRow.resize(16, ' ');
  con.printLine(envoyRow + "the envoy, the small program the boot ROM runs first (make");
  con.printLine("                install puts it in share/hc11/ under its prefix; copy it here)");
  con.endLine();
  con.printLine("Environment:");
  for (int n : {1, 2}) {
    const std::string com = "COM" + std::to_string(n);
    con.printLine("  " + portVariable(n) + "   the device for " + com + "; when unset, " +
                  (n == 1 ? "/dev/ttyS0" : "/dev/ttyS1") + " (Windows: \\\\.\\" + com + ")");
  }
  printWords(con, "              Here COM1 is " + platform.serial.devicePath(1) + ", COM2 is " +
                      platform.serial.devicePath(2) + ".");
  con.endLine();
  con.endLine();
  con.printLine("Exit status:");
  con.printLine("  0      installed, or this text, the help screen or the version shown");
  con.printLine("  1      a failure was reported");
  con.printLine("  2      installed, but some cells did not program and you did not retry");
  con.printLine("  3      you left before installing (ESC at the mode or reset prompt)");
  con.printLine("  4      installed after a placement note: from the window's start, not at");
  con.printLine("         the file's addresses");
  con.printLine("  128+n  ended by signal n (Ctrl-C: 130)");
  con.endLine();
  con.printLine("More: man " + name + " (man/" + name +
                ".1 in the source tree) and README.md there.");
}

std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void showHelp(Platform& platform) {
  Console& con = platform.console;
  con.clear();
  for (const char* line : helpLines) con.printLine(line);
  con.print("    installation of user software.");
  throw ProgramEnd{exitInstalled, ""};
}

void startUp(RunState& state, Platform& platform) {
  state.commandLine = upperCase(trimBlanks(platform.commandTail));
  if (state.commandLine.find("/?") != std::string::npos) showHelp(platform);
  // What a user of today's systems types first; only as the whole tail, so
  // that nothing else about the command line changes.
  if (state.commandLine == "--HELP" || state.commandLine == "-H") {
    showUsage(state.profile, platform);
    throw ProgramEnd{exitInstalled, ""};
  }
  if (state.commandLine == "--VERSION") {
    platform.console.printLine(std::string(state.profile.programName) + " " + programVersion);
    throw ProgramEnd{exitInstalled, ""};
  }
  state.portDigit = state.commandLine.find('2') != std::string::npos ? '2' : '1';
  state.fastAsked = state.commandLine.find("--FAST") != std::string::npos;
  loadErrorTexts(state.errorText);
  state.envoyFileName = std::string(state.profile.envoyFileName);
}

}  // namespace hc11
