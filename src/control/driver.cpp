#include "control/driver.h"

#include "control/startup.h"
#include "core/run_state.h"
#include "core/text_format.h"
#include "failure/handlers.h"
#include "failure/run_helpers.h"
#include "image/source_scan.h"
#include "link/bootload.h"
#include "link/serial_channel.h"

namespace hc11 {

namespace {

void printIntroduction(Console& con) {
  con.endLine();
  con.printLine("Actual EEPROM readout will be shown below as programming progresses.");
  con.endLine();
  con.printLine("Any bytes that did not program correctly will show highlighted in white");
  con.print("and blue like this: 8E 00 ");
  con.setColour(brightWhite, blue);
  con.print("F7");
  con.setColour(lightGrey, black);
  con.printLine(" CC C1 F8 etc.");
  con.endLine();
  con.printLine("Please place target system in bootload mode. CAUTION: if target is a secure");
  con.printLine("HC11, any reset in this mode will erase existing firmware.");
  con.endLine();
  con.print("When ready, press ");
  con.print("\"");
  con.print("P");
  con.print("\"");
  con.printLine(" for permanent hard-programming (takes longer)");
  con.printLine("Or press any other key to soft-program EEPROM (less EEPROM wear & tear)");
  con.endLine();
  con.printLine("A soft-programmed EEPROM may begin to erase itself eventually.");
  con.printLine("Chip should be hard-programmed before being put into actual service.");
  con.endLine();
  con.printLine("Press [ESC] if you do not want to proceed with the bootloading process.");
  con.endLine();
}

// One attempt from the size report to the outcome. Returns true when the
// operator asks for another attempt.
bool attempt(RunState& state, Platform& platform) {
  Console& con = platform.console;
  scanSource(state, platform);
  printSizeReport(state, con);
  printIntroduction(con);

  const Key key = waitForKey(state, platform);
  if (key == Key(1, escKey)) {
    closeAll(state, platform);
    throw ProgramEnd{exitOperatorLeft, ""};
  }
  state.modeKey = upperCase(key);

  state.handler = Handler::onLinkError;
  openChannel(platform, portSpec(state.portDigit));
  state.handler = Handler::none;
  state.readoutEnabled = true;

  // A receive fault in any echo wait starts the cycle again at its banner,
  // and the data again from the first line.
  for (bool atBanner = false;;) {
    try {
      bootloadCycle(state, platform, atBanner);
      installImage(state, platform);
      break;
    } catch (const RestartCycle&) {
      atBanner = true;
    }
  }
  closeAll(state, platform);

  if (state.linkStatus == linkError) {
    con.endLine();
    con.printLine("There was an error installing user software in the HC11 EEPROM.");
    con.endLine();
    con.printLine("Press [ESC] to retry, any other key to return to editor.");
    if (waitForKey(state, platform) == Key(1, escKey)) return true;
    throw ProgramEnd{exitEchoErrors, ""};
  }
  con.endLine();
  con.print("Downloading complete.");
  printNumber(con, state.installedCount);
  con.printLine("bytes installed.");
  // After the size report's placement note the operator chose to go on: the
  // cells hold the bytes in file order, which is not what the file says.
  const bool shifted = state.report.placement != Placement::byAddress;
  if (shifted)
    con.printLine("The bytes went in from " + fourDigitHex(state.profile.windowStart) +
                  " on, not at the addresses in LATEST.S19.");
  con.printLine("Program should be running in HC11.");
  exitToEditor(state, platform, shifted ? exitInstalledInFileOrder : exitInstalled);
}

}  // namespace

int runInstallation(const TargetProfile& profile, Platform& platform) {
  RunState state(profile);
  // Two nested tries are needed: a ProgramEnd thrown while the inner catch handles a failure
  // reaches the outer catch, which a handler beside it in the same try could not do.
  try {
    try {
      startUp(state, platform);
      while (attempt(state, platform)) {
      }
    } catch (const PlatformFailure& failure) {
      // Every failure the step itself does not route reaches the handler
      // that was in force when it happened.
      routeFailure(state, platform, failure);
      reportUnhandled(state, platform, failure);
    }
  } catch (const ProgramEnd& end) {
    // Some paths in attempt have closed everything already, so closeAll has to bear a second call.
    closeAll(state, platform);
    if (!end.farewell.empty()) {
      if (platform.console.cursorColumn() != 1) platform.console.endLine();
      platform.console.printLine(end.farewell);
    }
    return end.status;
  }
  return exitFailure;
}

}  // namespace hc11
