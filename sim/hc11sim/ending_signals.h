// The signals that end hc11sim, taken through a descriptor so that the event
// loops see them in the same poll as the link and the terminal.
#pragma once

namespace hc11::sim {

// Blocks SIGINT, SIGTERM and SIGHUP and returns a non-blocking signalfd that
// reports them; ignores SIGPIPE, so a host or a log reader that goes away
// shows as a failed write. Throws std::runtime_error when no descriptor can
// be had.
int watchEndingSignals();

}  // namespace hc11::sim
