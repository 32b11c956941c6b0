#include "link/bootload.h"

#include <algorithm>
#include <deque>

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
// Bit 7 of the mode byte asks our envoy for the data pass at 9600 baud.
constexpr std::uint8_t fastBit = 0x80;
constexpr int slowRate = 1200;
constexpr int fastRate = 9600;
// The first byte at 9600, which the envoy echoes when both sides made the
// change; 01011010 has edges enough that a wrong rate garbles it.
constexpr std::uint8_t syncByte = 0x5A;
// Back at 1200 after a failed change, this byte tells the envoy that the
// data follow at 1200.
constexpr std::uint8_t slowSyncByte = 0x00;
// A board at 9600 echoes the sync byte within two character times; the rest
// is time for an envoy that missed it to notice and go back to 1200.
constexpr double syncSeconds = 1.0;
// The UART hands the PC the mode's echo in the middle of its stop bit, half
// a bit before the envoy's transmitter is done with it and the envoy can
// change its rate; a sync byte that starts before the change is spoilt.
constexpr double changeSeconds = 0.002;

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

std::string portName(const RunState& state) { return std::string("COM") + state.portDigit; }

// Puts the line back to 1200 baud, or fails under onLinkError: every
// exchange after this needs it. The handler in force before stays so after.
void backToSlowRate(RunState& state, Platform& platform) {
  const Handler was = state.handler;
  state.handler = Handler::onLinkError;
  state.lineRate = platform.serial.setRate(slowRate);
  if (state.lineRate != slowRate)
    throw PlatformFailure{57, "setting " + portName(state) + " back to 1200 baud",
                          "the port stays at another rate"};
  state.handler = was;
}

// Discards what came while the two sides were at different rates: garbled
// bytes and the receive faults they made.
void discardGarbage(RunState& state, Platform& platform) {
  state.handler = Handler::onEchoWaitError;
  // A device that latches a fault on every look (one that hung up) is left
  // to the next echo wait, which reports it.
  for (int tries = 0; tries < 4 && platform.serial.waitingCount() > 0; ++tries) {
    try {
      readAwayWaiting(platform);
    } catch (const PlatformFailure& failure) {
      if (failure.code != 57 && failure.code != 69) routeFailure(state, platform, failure);
    }
  }
  state.handler = Handler::none;
}

enum class SyncResult { fast, noAnswer, wrongAnswer, rateRefused };

// The change to 9600 after the mode byte's echo: the sync byte, and up to a
// second for its echo. A port that keeps 1200 sends nothing more here: the
// 00 that follows at 1200 reaches the envoy, at 9600 by now, as a framing
// error and a quiet line, which it answers with 00 at 1200.
SyncResult syncAtFastRate(RunState& state, Platform& platform) {
  const double echoed = platform.clock.elapsed();
  state.handler = Handler::onLinkError;
  state.lineRate = platform.serial.setRate(fastRate);
  state.handler = Handler::none;
  if (state.lineRate != fastRate) return SyncResult::rateRefused;
  pauseUntil(platform, echoed, changeSeconds);
  const double start = writeAhead(state, platform, syncByte);
  std::string answer;
  bool damaged = false;
  for (;;) {
    const double waited = platform.clock.elapsed() - start;
    if (waited >= syncSeconds) break;
    state.handler = Handler::onEchoWaitError;
    if (platform.serial.waitingCount() > 0) {
      try {
        answer = platform.serial.readWaiting(platform.serial.waitingCount());
      } catch (const PlatformFailure& failure) {
        // A damaged character is what a rate that differs gives.
        if (failure.code != 57) routeFailure(state, platform, failure);
        damaged = true;
      }
      state.handler = Handler::none;
      break;
    }
    state.handler = Handler::none;
    platform.waiter.idle(syncSeconds - waited, serialInput);
  }
  if (answer == std::string(1, static_cast<char>(syncByte)) && !damaged) return SyncResult::fast;
  // Whatever came, the envoy may still be taking in what the line made of
  // the sync byte: a 00 sent into that would be read as part of it. The
  // envoy listens for the 00 at 1200 once the line has been quiet, so it
  // goes out when the sync second is over.
  pauseUntil(platform, start, syncSeconds);
  return answer.empty() && !damaged ? SyncResult::noAnswer : SyncResult::wrongAnswer;
}

// After the command bytes of a pass that asked for 9600 baud: the change,
// or the way back to 1200. Prints the line that names the rate. The outcome
// of the way back is in linkStatus, as the command bytes' is.
void chooseRate(RunState& state, Platform& platform) {
  Console& con = platform.console;
  const SyncResult result = syncAtFastRate(state, platform);
  if (result == SyncResult::fast) {
    state.fastPass = true;
    con.printLine("   Fast data pass: 9600 baud.");
    return;
  }
  backToSlowRate(state, platform);
  discardGarbage(state, platform);
  switch (result) {
    case SyncResult::rateRefused:
      con.printLine("   The port does not take 9600 baud: the data pass falls back to 1200 baud.");
      break;
    case SyncResult::noAnswer:
      con.printLine("   No answer at 9600 baud: the data pass falls back to 1200 baud.");
      break;
    default:
      con.printLine("   Garbled answer at 9600 baud: the data pass falls back to 1200 baud.");
      break;
  }
  sendByte(state, platform, slowSyncByte);
}

// The data one byte ahead of the last echo: the next byte is on its way
// while the envoy programs a cell. Each echo is the one byte read for its
// own data byte, with its own 29 seconds from when that byte was written.
void sendDataAhead(RunState& state, Platform& platform, SourceBytes& bytes) {
  struct Sent {
    std::uint8_t byte;
    double at;
  };
  std::deque<Sent> unanswered;
  while (const std::optional<std::uint8_t> value = bytes.next()) {
    ++state.installedCount;
    unanswered.push_back({*value, writeAhead(state, platform, *value)});
    if (unanswered.size() < 2) continue;
    awaitOwnEcho(state, platform, unanswered.front().byte, unanswered.front().at);
    unanswered.pop_front();
  }
  for (; !unanswered.empty(); unanswered.pop_front())
    awaitOwnEcho(state, platform, unanswered.front().byte, unanswered.front().at);
  backToSlowRate(state, platform);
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
  if (state.askFast) state.modeByte |= fastBit;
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
    // A receive fault in the middle of the fast pass: the boot ROM talks
    // at 1200.
    if (state.lineRate != slowRate) backToSlowRate(state, platform);
    if (!startAtBanner) waitForReset(state, platform);
    startAtBanner = false;
    showBanner(state, platform);
    loadEnvoy(state, platform);
    state.askFast = state.fastAsked && knowsFastPass(state.envoyImage);
    state.fastPass = false;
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
    if (state.askFast && state.linkStatus != linkError) chooseRate(state, platform);
    if (state.linkStatus == linkError) {
      con.endLine();
      con.printLine("There was an error sending commands to the programming system in the HC11.");
      con.endLine();
      continue;
    }
    if (state.fastAsked && !state.askFast)
      con.printLine("   --fast: " + state.envoyFileName +
                    " is not our envoy; the data pass runs at 1200 baud.");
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
  if (state.fastPass) {
    sendDataAhead(state, platform, bytes);
  } else {
    while (const std::optional<std::uint8_t> value = bytes.next()) {
      ++state.installedCount;
      sendByte(state, platform, *value);
    }
  }
  checkSource(state, platform.files, SourceBytes::after);
  if (!state.rowText.empty()) finishReadoutRow(state, con);
}

}  // namespace hc11
