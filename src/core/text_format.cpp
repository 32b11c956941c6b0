#include "core/text_format.h"

namespace hc11 {

void printNumber(Console& console, long long value) {
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  console.print(text);
}

void printWords(Console& console, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = text.find(' ', pos);
    next = next == std::string_view::npos ? text.size() : next + 1;
    console.print(text.substr(pos, next - pos));
    pos = next;
  }
}

std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string hexText(long long value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  if (value == 0) return "0";
  unsigned long long v = static_cast<unsigned long long>(value);
  std::string text;
  while (v != 0) {
    text.insert(text.begin(), digits[v & 15]);
    v >>= 4;
  }
  return text;
}

std::string fourDigitHex(long long value) {
  std::string text = "000" + hexText(value);
  return text.substr(text.size() - 4);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace hc11
