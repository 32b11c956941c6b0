#include "failure/handlers.h"

#include <string>
#include <vector>

#include "core/text_format.h"
#include "failure/error_text.h"
#include "failure/run_helpers.h"
#include "platform/text_lines.h"

namespace hc11 {

namespace {

// The two file handlers differ only in how they name the file and in the
// end of their advice line.
[[noreturn]] void fileError(RunState& state, Platform& platform, ErrorCode n,
                            const std::string& missingName, const std::string& readName,
                            const char* adviceEnd) {
  Console& con = platform.console;
  con.setColour(lightGrey, black);
  con.endLine();
  con.endLine();
  if (n == 53 || n == 76) {
    con.printLine(std::string("Cannot find ") + (n == 76 ? "path to " : "") + missingName);
    con.printLine(std::string("Please check to see if it exists and that your ") + adviceEnd);
    // No file has the exact name, and more than one differs from it only in
    // case: the open took none of them rather than guess.
    const std::vector<std::string> names = platform.files.namesLike(readName);
    if (n == 53 && names.size() > 1) {
      printWords(con, "Here are " + listText(names) + ", but no " + readName +
                          "; rename the one you mean to " + readName + ".");
      con.endLine();
    }
  } else {
    con.printLine("Cannot read file " + readName + " due to error #" + std::to_string(n) +
                  " reported by DOS.");
    con.printLine("This is supposed to mean " + errorTextFor(state.errorText, n) + ".");
  }
  exitToEditor(state, platform, exitFailure);
}

[[noreturn]] void reportLinkError(RunState& state, Platform& platform, ErrorCode n,
                                  const std::string& advice) {
  Console& con = platform.console;
  con.setColour(lightGrey, black);
  con.endLine();
  con.printLine(errorTextFor(state.errorText, n) + ", unable to transmit data to HC11 properly.");
  // What the port knew of the cause (the device gone, busy, forbidden):
  // the one line a person needs to go on.
  if (!advice.empty()) {
    printWords(con, advice);
    con.endLine();
  }
  if (n == 68) {
    std::string port = std::string("COM") + state.portDigit;
    con.printLine("DOS cannot locate a port called " + port +
                  ":, perhaps because of a software or bus");
    con.printLine("conflict. Rebooting the computer may fix the problem if " + port +
                  ": actually exists.");
    // No DOS here: say which device the port name meant and how to choose
    // another, which is what a person who meets this needs.
    const int number = state.portDigit - '0';
    printWords(con, port + " here is " + platform.serial.devicePath(number) + "; set " +
                        portVariable(number) + " to name another device.");
    con.endLine();
  }
  exitToEditor(state, platform, exitFailure);
}

[[noreturn]] void waitError(RunState& state, Platform& platform, ErrorCode n) {
  platform.console.endLine();
  platform.console.printLine(errorTextFor(state.errorText, n));
  exitToEditor(state, platform, exitFailure);
}

}  // namespace

Outcome routeFailure(RunState& state, Platform& platform, const PlatformFailure& failure) {
  const Handler inForce = state.handler;
  const ErrorCode n = failure.code;
  // While a handler runs, a failure reaches no handler at all.
  state.handler = Handler::none;
  try {
    switch (inForce) {
      case Handler::none:
        break;
      case Handler::onSourceFileError:
        fileError(state, platform, n, "S-record source file LATEST.S19", "LATEST.S19",
                  "spelling is correct.");
      case Handler::onEnvoyFileError:
        fileError(state, platform, n, "binary source file " + state.envoyFileName,
                  state.envoyFileName, "typing is correct.");
      case Handler::onLinkError:
        reportLinkError(state, platform, n, failure.advice);
      case Handler::onResetWaitError:
        // A port that has gone is no sign of a reset nor a fault on a live
        // line: the run ends at once, as when a write meets it.
        if (failure.portGone) reportLinkError(state, platform, n, failure.advice);
        if (n == 57) {
          state.handler = inForce;  // stays in force for the rest of the wait
          return Outcome::treatAsReset;
        }
        waitError(state, platform, n);
      case Handler::onEchoWaitError:
        if (failure.portGone) reportLinkError(state, platform, n, failure.advice);
        if (n == 57) {
          state.handler = inForce;  // stays in force through the banner step
          throw RestartCycle{};
        }
        waitError(state, platform, n);
    }
  } catch (const PlatformFailure& inner) {
    reportUnhandled(state, platform, inner);
  }
  reportUnhandled(state, platform, failure);
}

void reportUnhandled(RunState& state, Platform& platform, const PlatformFailure& failure) {
  state.handler = Handler::none;
  Console& con = platform.console;
  con.endLine();
  // The words come from the full table, which may not be loaded yet.
  std::array<std::string, 77> table;
  loadErrorTexts(table);
  std::string line = errorTextFor(table, failure.code);
  if (line == "-") line = "Unnamed failure";
  line += " (error " + std::to_string(failure.code) + ")";
  if (!failure.where.empty()) line += " in " + failure.where;
  if (!failure.detail.empty()) line += ": " + failure.detail;
  // Word by word, so that a long report breaks between words.
  printWords(con, line);
  con.endLine();
  try {
    closeAll(state, platform);
  } catch (const PlatformFailure&) {
    // Nothing more can be reported; the run ends all the same.
  }
  if (platform.interactive) {
    con.endLine();
    con.print("Hit any key to return to system");
    while (platform.keyboard.poll()) {
    }
    waitForKey(state, platform);
    con.endLine();
  }
  throw ProgramEnd{exitFailure, ""};
}

void exitToEditor(RunState& state, Platform& platform, int status) {
  state.handler = Handler::none;
  platform.console.endLine();
  platform.console.printLine("Press [ESC] to return to editor.");
  while (waitForKey(state, platform) != Key(1, escKey)) {
  }
  closeAll(state, platform);
  throw ProgramEnd{status, ""};
}

}  // namespace hc11
