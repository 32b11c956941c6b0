#include "platform/key_decoder.h"

#include <cstdlib>

namespace hc11 {

namespace {

// PC keyboard scan codes of the keys a terminal sends sequences for.
enum Scan : unsigned char {
  f1 = 0x3B,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  home = 0x47,
  up = 0x48,
  pageUp = 0x49,
  left = 0x4B,
  right = 0x4D,
  end = 0x4F,
  down = 0x50,
  pageDown = 0x51,
  insert = 0x52,
  del = 0x53,
  f11 = 0x85,
  f12 = 0x86,
};

unsigned char letterKey(char c) {
  switch (c) {
    case 'A':
      return up;
    case 'B':
      return down;
    case 'C':
      return right;
    case 'D':
      return left;
    case 'H':
      return home;
    case 'F':
      return end;
    case 'P':
      return f1;
    case 'Q':
      return f2;
    case 'R':
      return f3;
    case 'S':
      return f4;
    default:
      return 0;
  }
}

unsigned char tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return home;
    case 2:
      return insert;
    case 3:
      return del;
    case 4:
    case 8:
      return end;
    case 5:
      return pageUp;
    case 6:
      return pageDown;
    case 11:
      return f1;
    case 12:
      return f2;
    case 13:
      return f3;
    case 14:
      return f4;
    case 15:
      return f5;
    case 17:
      return f6;
    case 18:
      return f7;
    case 19:
      return f8;
    case 20:
      return f9;
    case 21:
      return f10;
    case 23:
      return f11;
    case 24:
      return f12;
    default:
      return 0;
  }
}

// Length of the complete sequence at the start of `s` (which begins with
// ESC), 0 while it is incomplete, or 1 when the ESC stands alone. A terminal
// sends Alt with a letter as ESC and the letter; ESC O begins a function
// key's sequence, and is Alt+O only when nothing follows it in time.
std::size_t sequenceLength(std::string_view s) {
  if (s.size() < 2) return 0;
  const char second = s[1];
  if (second == 'O') return s.size() < 3 ? 0 : 3;
  if (altLetterScanCode(second) != 0) return 2;
  if (second != '[') return 1;
  // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E.
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return 0;
  if (s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
  return 1;  // not a sequence after all: the ESC stands alone
}

}  // namespace

unsigned char altLetterScanCode(char c) {
  // The PC keyboard's letter keys by their place on the keyboard, a to z.
  static constexpr unsigned char codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return codes[c - 'a'];
  if (c >= 'A' && c <= 'Z') return codes[c - 'A'];
  return 0;
}

unsigned char scanCodeFor(std::string_view seq) {
  if (seq.size() == 2 && seq[0] == 'O') return letterKey(seq[1]);
  if (seq.size() < 2 || seq[0] != '[') return 0;
  const char final = seq.back();
  if (final == '~') return tildeKey(std::atoi(std::string(seq.substr(1)).c_str()));
  return letterKey(final);
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  pending_.append(bytes);
  arrivals_.insert(arrivals_.end(), bytes.size(), now);
}

std::size_t KeyDecoder::timelyLength() const {
  std::size_t n = pending_.empty() ? 0 : 1;
  while (n < pending_.size() && arrivals_[n] - arrivals_[n - 1] < escapeWait) ++n;
  return n;
}

std::optional<Key> KeyDecoder::next(double now, bool final) {
  if (pending_.empty()) return std::nullopt;
  std::size_t length = 1;
  Key key(1, pending_[0]);
  if (pending_[0] == escKey) {
    // Only bytes that came in time can be part of the key; one that came
    // later (typed by hand after the ESC, perhaps long ago and read only
    // now) is a key of its own.
    const std::size_t timely = timelyLength();
    const std::string_view candidate = std::string_view(pending_).substr(0, timely);
    length = sequenceLength(candidate);
    if (length == 0 &&
        (final || timely < pending_.size() || now - arrivals_[timely - 1] >= escapeWait))
      length = candidate.size() >= 2 && candidate[1] == 'O' ? 2 : 1;
    if (length == 0) return std::nullopt;
    if (length > 1) {
      const std::string_view rest = candidate.substr(1, length - 1);
      key = Key{'\0',
                static_cast<char>(length == 2 ? altLetterScanCode(rest[0]) : scanCodeFor(rest))};
    }
  }
  pending_.erase(0, length);
  arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(length));
  return key;
}

std::optional<double> KeyDecoder::deadline() const {
  if (pending_.empty() || pending_[0] != escKey) return std::nullopt;
  const std::size_t timely = timelyLength();
  if (timely < pending_.size() || sequenceLength(std::string_view(pending_).substr(0, timely)) != 0)
    return std::nullopt;
  return arrivals_[timely - 1] + escapeWait;
}

}  // namespace hc11
