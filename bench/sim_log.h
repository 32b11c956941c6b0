// What hc11_bench reads out of the target's log: its events, the wire
// model's limit for an install, and the span of one wire-timed install.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hc11::bench {

using Micros = long long;

// hc11sim --wire: one byte, ten bit times at 1200 baud, as the simulator
// counts it (whole microseconds).
inline constexpr Micros wireByteTime = 8333;
// The boot ROM loads exactly this many bytes into RAM (M68HC11 Reference
// Manual, bootstrap mode); count high, count low and mode follow.
inline constexpr unsigned bootBytes = 256;
inline constexpr unsigned commandBytes = 3;

struct LogLine {
  Micros at = 0;
  std::string text;
};

// hc11sim's log: one event a line, "SECONDS.MICROS text".
std::vector<LogLine> parseSimLog(std::string_view text);

// The shortest time the line allows from the FF's arrival at the target to
// the end of the last echo's stop bit: the FF shifts in; each boot and
// command byte shifts in and its echo shifts out; each data byte shifts in,
// its cell is erased and programmed, and the cell's contents shift out.
Micros wireLimit(unsigned dataBytes, Micros cellTime);

// What the target's log says about one wire-timed install.
struct WireSpan {
  Micros reset = 0;            // the reset whose 00 started the session
  Micros ffArrival = 0;        // the FF begins to shift in
  Micros lastDataArrival = 0;  // the last data byte reaches the target
  Micros end = 0;              // the last echo's stop bit has gone out
  unsigned dataBytes = 0;
  Micros hostTurnaround = 0;          // sum over the data bytes after the first
  Micros simLateness = 0;             // how much later than due the simulator let those echoes go
  std::vector<std::string> problems;  // anything that makes the span doubtful
};

// `marker` is the text the target logs when boot byte 0 has shifted in
// behind the FF (see wire_bench.cpp for how it is made to log it).
WireSpan wireSpan(const std::vector<LogLine>& log, std::string_view marker, unsigned dataBytes,
                  Micros cellTime);

}  // namespace hc11::bench
