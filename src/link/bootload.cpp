#include "link/bootload.h"

#include <algorithm>

#include "core/text_format.h"
#include "failure/handlers.h"
#include "failure/run_helpers.h"
#include "image/envoy_loader.h"
#include "image/source_bytes.h"
#include "link/exchange.h"
#include "readout/readout.h"

namespace hc11 {

namespace {

constexpr std::uint8_t openingByte = 0xFF;
constexpr std::uint8_t softMode = 2;   // milliseconds per EEPROM cell
constexpr std::uint8_t hardMode = 10;  // the reference manual's nominal tEEPROM

// Waits, without reading the keyboard, until `seconds` have passed since
// `start`.
void pauseUntil(Platform& platform, double start, double seconds) {
  for (;;) {
    const double waited = platform.clock.elapsed() - start;
    if (waited >= seconds) return;
    platform.waiter.idle(seconds - waited, timeOnly);
  }
}

// Reads every byte that is waiting and returns how many there were.
std::size_t readAwayWaiting(Platform& platform) {
  const int n = platform.serial.waitingCount();
  return n > 0 ? platform.serial.readWaiting(n).size() : 0;
}

}  // namespace

void waitForReset(RunState& state, Platform& platform) {
  platform.console.printLine(
      "Press RESET button on HC11-based equipment, or [ESC] to return to editor.");
  state.resetSeen = false;
  state.handler = Handler::onResetWaitError;
  bool received = false;
  for (;;) {
    try {
      if (readAwayWaiting(platform) > 0) received = true;
    } catch (const PlatformFailure& failure) {
      if (routeFailure(state, platform, failure) == Outcome::treatAsReset) state.resetSeen = true;
    }
    // Every key that is waiting is read before the wait blocks again, so
    // that an ESC typed after other keys is seen now, not only after as
    // many more key presses.
    while (auto key = platform.keyboard.poll()) {
      if (*key == Key(1, escKey)) {
        closeAll(state, platform);
        throw ProgramEnd{exitOperatorLeft, ""};
      }
    }
    // An ESC pressed before the target answered still ends the run: the
    // wait goes on until the keyboard has told a lone ESC from the start of
    // a cursor key's sequence.
    if ((received || state.resetSeen) && !platform.keyboard.undecided()) break;
    platform.waiter.idle(3600.0, keys | serialInput);
  }
  state.handler = Handler::none;
}

void showBanner(RunState& state, Platform& platform) {
  Console& con = platform.console;
  state.rowPosition = 1;
  state.rowAddress = 0;
  state.rowText.clear();
  con.endLine();
  for (const char* text : {"                ", " BOOTLOAD START ", "                "}) {
    con.setColour(lightGreen, green);
    con.print(text);
    con.setColour(lightGrey, black);
    con.endLine();
  }
  con.endLine();
  pauseUntil(platform, platform.clock.elapsed(), 1.0);
  con.printLine("Loading the programming system into the HC11... ");
  con.endLine();
  // One clock tick each, back to back; the last one sounds on while the
  // envoy is read.
  platform.speaker.tone(250, 1);
  platform.speaker.tone(500, 1);
  platform.speaker.tone(1000, 1);
}

void bootloadEnvoy(RunState& state, Platform& platform) {
  state.handler = Handler::onLinkError;
  state.readoutEnabled = true;
  state.rowPosition = 1;
  state.linkStatus = linkOk;
  // The boot ROM starts at 7812.5 baud; an FF sent at 1200 baud reaches it
  // as a damaged character and makes it switch to 1200 (boot ROM listing).
  // It is neither stored nor echoed.
  platform.serial.writeByte(openingByte);
  readAwayWaiting(platform);
  for (std::size_t i = 0; i < envoySize; ++i)
    sendByte(state, platform, static_cast<std::uint8_t>(state.envoyImage[i]));
  state.readoutEnabled = false;
  state.handler = Handler::none;
}

void sendCommands(RunState& state, Platform& platform) {
  state.rowAddress = state.profile.windowStart;
  state.modeByte = state.modeKey == "P" ? hardMode : softMode;
  // The count goes out as it was scanned, not cut to capacity. Two bytes
  // cannot hold more than 65535: a larger count is sent as 65535, since its
  // remainder modulo 65536 would tell the envoy to stop after a few bytes
  // while the pass goes on sending up to capacity.
  const std::string count = fourDigitHex(std::min<std::int64_t>(state.report.byteCount, 0xFFFF));
  sendByte(state, platform, static_cast<std::uint8_t>(std::stoi(count.substr(0, 2), nullptr, 16)));
  sendByte(state, platform, static_cast<std::uint8_t>(std::stoi(count.substr(2, 2), nullptr, 16)));
  sendByte(state, platform, state.modeByte);
}

void bootloadCycle(RunState& state, Platform& platform, bool startAtBanner) {
  Console& con = platform.console;
  for (;;) {
    if (!startAtBanner) waitForReset(state, platform);
    startAtBanner = false;
    showBanner(state, platform);
    loadEnvoy(state, platform);
    bootloadEnvoy(state, platform);
    if (state.linkStatus == linkError) {
      pauseUntil(platform, platform.clock.elapsed(), 2.0);
      con.endLine();
      con.endLine();
      con.printLine("There was an error loading the programming system into the HC11.");
      con.endLine();
      continue;
    }
    con.endLine();
    con.printLine("Done.");
    con.endLine();
    con.printLine(std::string(80, '-'));
    con.endLine();
    sendCommands(state, platform);
    if (state.linkStatus == linkError) {
      con.endLine();
      con.printLine("There was an error sending commands to the programming system in the HC11.");
      con.endLine();
      continue;
    }
    return;
  }
}

void installImage(RunState& state, Platform& platform) {
  Console& con = platform.console;
  state.readoutEnabled = true;
  con.printLine("   COP enabled, security mode activated if available.");
  con.printLine("   Installing user software:");
  con.endLine();
  state.installedCount = 0;
  // The count bytes went out from the scan. A file saved since then is
  // found before any of it is programmed, one saved while the bytes go out
  // at the first byte that differs or at the end.
  checkSource(state, platform.files, SourceBytes::before);
  SourceBytes bytes(state, SourceBytes::sending);
  while (const std::optional<std::uint8_t> value = bytes.next()) {
    ++state.installedCount;
    sendByte(state, platform, *value);
  }
  checkSource(state, platform.files, SourceBytes::after);
  if (!state.rowText.empty()) finishReadoutRow(state, con);
}

}  // namespace hc11
