#include "link/exchange.h"

#include "failure/handlers.h"
#include "failure/run_helpers.h"
#include "readout/readout.h"

namespace hc11 {

namespace {

[[noreturn]] void handshakeTimeout(RunState& state, Platform& platform) {
  Console& con = platform.console;
  con.endLine();
  con.endLine();
  con.printLine("Software handshake timeout - press any key");
  con.endLine();
  waitForKey(state, platform);
  closeAll(state, platform);
  throw ProgramEnd{exitFailure, ""};
}

// The wait of one echo, counted from `start`: everything waiting at the
// read, or (`oneByte`) the next byte alone.
void waitForEcho(RunState& state, Platform& platform, double start, bool oneByte) {
  // A pending signal is seen here even when every echo is already waiting.
  platform.waiter.idle(0.0, timeOnly);
  for (;;) {
    const double waited = platform.clock.elapsed() - start;
    if (waited > echoTimeoutSeconds) {
      // The 29 seconds measure the target's silence. Time the program spent
      // unable to look (its own output blocked by a stalled terminal, the
      // process stopped) is no silence: an echo that is waiting by now is
      // taken. While the program watches, its wait blocks only up to a
      // hundredth of a second past the limit, so an echo that comes later
      // than that still times out.
      state.handler = Handler::onEchoWaitError;
      if (platform.serial.waitingCount() > 0) break;
      handshakeTimeout(state, platform);
    }
    state.handler = Handler::onEchoWaitError;
    if (platform.serial.waitingCount() > 0) break;
    // Block until a byte may have come, or just past the deadline.
    platform.waiter.idle(echoTimeoutSeconds - waited + 0.01, serialInput);
  }
  try {
    state.echoText = platform.serial.readWaiting(oneByte ? 1 : platform.serial.waitingCount());
  } catch (const PlatformFailure& failure) {
    routeFailure(state, platform, failure);
  }
  state.handler = Handler::none;
  if (state.echoText.size() != 1 || static_cast<std::uint8_t>(state.echoText[0]) != state.sentByte)
    state.linkStatus = linkError;
  if (state.readoutEnabled) showReadoutByte(state, platform.console);
}

}  // namespace

double writeAhead(RunState& state, Platform& platform, std::uint8_t byte) {
  state.handler = Handler::onLinkError;
  platform.serial.writeByte(byte);
  state.handler = Handler::none;
  return platform.clock.elapsed();
}

void sendByte(RunState& state, Platform& platform, std::uint8_t byte) {
  state.sentByte = byte;
  waitForEcho(state, platform, writeAhead(state, platform, byte), false);
}

void awaitEcho(RunState& state, Platform& platform) {
  waitForEcho(state, platform, platform.clock.elapsed(), false);
}

void awaitOwnEcho(RunState& state, Platform& platform, std::uint8_t byte, double sentAt) {
  state.sentByte = byte;
  waitForEcho(state, platform, sentAt, true);
}

}  // namespace hc11
