// The two steps every end of the run shares: closing what is open, and
// waiting for one key.
#pragma once

#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Closes LATEST.S19 (if open) and the serial channel (if open).
void closeAll(RunState& state, Platform& platform);

// The files whose names differ from `name` only in case that an open of
// `name` leaves alone: all of them when a file of exactly that name is
// there (the open takes it), none otherwise (the open then took the only
// one there is, or refused).
std::vector<std::string> namesLeftAlone(Files& files, const std::string& name);

// The one line that says which file the run uses and which it leaves alone;
// nothing when `others` is empty.
void printNamesLeftAlone(Console& console, const std::string& name,
                         const std::vector<std::string>& others);

// Polls the keyboard until a key arrives, blocking between polls. When the
// keyboard can never deliver a key (redirected input that has ended), says
// so and ends the run with the failure status.
Key waitForKey(RunState& state, Platform& platform);

}  // namespace hc11
