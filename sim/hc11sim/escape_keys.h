// The keys of a run on the user's terminal: everything goes to the chip's
// SCI except the escape key and the one after it.
#pragma once

#include <cstdint>

namespace hc11::sim {

// Ctrl-] (1D) starts a command: q (or x) leaves, r resets the chip, a
// second Ctrl-] sends one Ctrl-] to the program; any other key after it is
// dropped, and the command is over.
class EscapeKeys {
 public:
  static constexpr std::uint8_t escape = 0x1D;

  enum class Action { none, send, leave, reset };
  struct Result {
    Action action = Action::none;
    std::uint8_t byte = 0;  // with send
  };

  Result feed(std::uint8_t key);
  bool pending() const { return afterEscape_; }

 private:
  bool afterEscape_ = false;
};

}  // namespace hc11::sim
