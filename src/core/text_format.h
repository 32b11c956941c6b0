// How numbers and texts are written: the console's number items, hexadecimal
// without and with padding, and the upper-casing that touches only a to z.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace hc11 {

// Prints a number as an item of its own: a sign place (blank or "-"), the
// decimal digits and one trailing blank.
void printNumber(Console& console, long long value);

// Prints `text` one word at a time (each with the blank after it), so that
// a text longer than what is left of the row breaks between words.
void printWords(Console& console, std::string_view text);

// Upper-cases the letters a to z and nothing else.
std::string upperCase(std::string text);

// Upper-case hexadecimal without leading zeros ("0" for zero).
std::string hexText(long long value);

// The last four digits of "000" + hexText(value).
std::string fourDigitHex(long long value);

// The value of a hexadecimal digit (either case), or -1 for any other
// character.
int hexDigit(char c);

}  // namespace hc11
