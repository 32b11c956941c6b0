// What every kind of test expects of an installer run, written once: the
// prompts a person answers, the texts the tests wait for, and the exchange
// a good run puts on the wire.
#pragma once

#include <string>

namespace hc11::test {

inline const std::string modePrompt = "Press [ESC] if you do not want to proceed";
inline const std::string resetPrompt =
    "Press RESET button on HC11-based equipment, or [ESC] to return to editor.";
inline const std::string exitPrompt = "Press [ESC] to return to editor.";
inline const std::string retryPrompt = "Press [ESC] to retry, any other key to return to editor.";
inline const std::string timeoutPrompt = "Software handshake timeout - press any key";
inline const std::string deviceError =
    "Device I/O error, unable to transmit data to HC11 properly.";

// Where the data bytes start on the wire: 0 is the FF, 1-256 the envoy,
// 257-259 the count and mode bytes.
inline constexpr int firstData = 260;

// The bytes a run sends the target in one session: FF, the envoy, the count
// (high byte first), the mode (2 soft, 10 hard), then the data.
inline std::string wholeExchange(const std::string& envoy, int count, const std::string& data,
                                 int mode = 2) {
  return std::string(1, '\xFF') + envoy + static_cast<char>(count >> 8 & 0xFF) +
         static_cast<char>(count & 0xFF) + static_cast<char>(mode) + data;
}

}  // namespace hc11::test
