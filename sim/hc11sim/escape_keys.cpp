/*
 * Filters keys one at a time, with a single flag carrying the state from one call to the next.
 */
#include "hc11sim/escape_keys.h"

namespace hc11::sim {

EscapeKeys::Result EscapeKeys::feed(std::uint8_t key) {
  if (!afterEscape_) {
    if (key == escape) {
      afterEscape_ = true;
      return {};
    }
    return {Action::send, key};
  }
  // Cleared before the switch, so in 1D 1D 1D the third starts a new command.
  afterEscape_ = false;
  switch (key) {
    case 'q':
    case 'Q':
    case 'x':
    case 'X':
      return {Action::leave, 0};
    case 'r':
    case 'R':
      return {Action::reset, 0};
    case escape:
      return {Action::send, escape};
    default:
      return {};
  }
}

}  // namespace hc11::sim
