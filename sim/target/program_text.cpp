/*
 * Collects bytes into either a text line or a hex line and emits it when it ends, grows full or
 * goes stale. Each kind is flushed before the other starts, so at most one buffer holds anything
 * and the lines keep the order of the bytes.
 */
#include "target/program_text.h"

#include <cstdio>

namespace hc11::sim {

void ProgramText::add(std::uint8_t value, double atSeconds) {
  const bool printable = value >= 0x20 && value < 0x7F;
  if ((value == '\r' || value == '\n') && !text_.empty()) {
    flushText();
    // After "OK" CR LF, the CR emits the text and the LF is swallowed by the next branch instead
    // of showing up as hex 0A.
    lastCr_ = value == '\r';
  } else if (value == '\n' && lastCr_) {
    lastCr_ = false;  // the second half of CR LF
  } else if (printable) {
    flushHex();
    text_ += static_cast<char>(value);
    if (text_.size() >= 72) flushText();
    lastCr_ = false;
  } else {
    flushText();
    hex_.push_back(value);
    if (hex_.size() >= 16) flushHex();
    lastCr_ = false;
  }
  lastAt_ = atSeconds;
}

void ProgramText::flushIfQuiet(double nowSeconds) {
  if ((!text_.empty() || !hex_.empty()) && nowSeconds - lastAt_ > pause) flush();
}

void ProgramText::flush() {
  flushText();
  flushHex();
}

void ProgramText::flushText() {
  if (text_.empty()) return;
  emit_("program says: " + text_);
  text_.clear();
}

void ProgramText::flushHex() {
  if (hex_.empty()) return;
  std::string line = "program sends (hex):";
  char buf[8];
  for (const auto b : hex_) {
    std::snprintf(buf, sizeof buf, " %02X", unsigned{b});
    line += buf;
  }
  emit_(line);
  hex_.clear();
}

}  // namespace hc11::sim
