#include "control/startup.h"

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
  if (state.commandLine == "--HELP" || state.commandLine == "-H") showHelp(platform);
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
