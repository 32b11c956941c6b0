// Small operations that every part of the run shares.
#pragma once

#include <string>

#include "control/run_state.h"
#include "platform/platform.h"

namespace hc11 {

// Closes LATEST.S19 (if open) and the serial channel (if open).
void closeAll(RunState& state, Platform& platform);

// Polls the keyboard until a key arrives, blocking between polls. When the
// keyboard can never deliver a key (redirected input that has ended), says
// so and ends the run with the failure status.
Key waitForKey(RunState& state, Platform& platform);

// Prints a number as an item of its own: a sign place (blank or "-"), the
// decimal digits and one trailing blank.
void printNumber(Console& console, long long value);

// Upper-cases the letters a to z and nothing else.
std::string upperCase(std::string text);

// Upper-case hexadecimal without leading zeros ("0" for zero).
std::string hexText(long long value);

// The last four digits of "000" + hexText(value).
std::string fourDigitHex(long long value);

}  // namespace hc11
