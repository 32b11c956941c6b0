/*
 * Turns the command-line forms of the faults into the structs of a FaultPlan and prints such a
 * plan back as log lines. The parsers for whole faults first let splitLimit cut off an optional
 * limit at the last colon, then read the rest as a number or as a pair around an equals sign, and
 * check ranges before narrowing. They return an error text or nothing, and the limit in the output
 * may already be set when a later part fails.
 */
#include "target/fault_plan.h"

#include <charconv>
#include <cstdio>

namespace hc11::sim {

namespace {

// Accepts the text only when all of it is digits: from_chars takes no leading space or plus sign,
// and for an unsigned type no minus either. Trailing characters and values too large for unsigned
// long give nothing.
std::optional<unsigned long> parseNumber(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// Splits "BODY[:N]" into BODY and the optional limit.
std::optional<std::string> splitLimit(std::string_view text, std::string_view& body,
                                      FaultLimit& limit) {
  body = text;
  // Cleared first so that text without a colon means no limit, whatever the caller's struct held
  // before.
  limit = {};
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  body = text.substr(0, colon);
  return parseLimit(text.substr(colon + 1), limit);
}

std::string limitText(const FaultLimit& limit, const char* unit) {
  if (!limit.first) return "";
  return " (first " + std::to_string(*limit.first) + " " + unit + ")";
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
  return buf;
}

}  // namespace

std::optional<unsigned long> parseDecimal(std::string_view text) { return parseNumber(text, 10); }

std::optional<unsigned long> parseHex(std::string_view text) {
  // from_chars does not know the 0x prefix in base 16. A bare "0x" is left as it is and then fails
  // at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  return parseNumber(text, 16);
}

std::optional<std::string> parseLimit(std::string_view text, FaultLimit& out) {
  auto n = parseDecimal(text);
  // A limit of 0 would leave the fault with no occasion to act on.
  if (!n || *n == 0 || *n > 1'000'000)
    return "bad limit '" + std::string(text) + "' (want a count from 1)";
  out.first = static_cast<unsigned>(*n);
  return std::nullopt;
}

// Given "B600=F0:2" and a window holding B600, sets address 0xB600, mask 0xF0 and a limit of 2
// data passes.
std::optional<std::string> parseStuck(std::string_view text, EepromWindow window, StuckCell& out) {
  std::string_view body;
  if (auto err = splitLimit(text, body, out.limit)) return err;
  auto eq = body.find('=');
  if (eq == std::string_view::npos) return "want ADDR=MASK[:N], got '" + std::string(text) + "'";
  auto addr = parseHex(body.substr(0, eq));
  auto mask = parseHex(body.substr(eq + 1));
  if (!addr) return "bad address '" + std::string(body.substr(0, eq)) + "'";
  // Checked at full width, before the cast to 16 bits, or 1B600 would pass as B600.
  if (*addr > 0xFFFF || !window.contains(static_cast<std::uint32_t>(*addr))) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "address %04lX is outside the EEPROM (%04X-%04X)", *addr,
                  unsigned{window.base}, unsigned{window.base} + window.size - 1u);
    return std::string(buf);
  }
  if (!mask || *mask > 0xFF)
    return "bad mask '" + std::string(body.substr(eq + 1)) + "' (want one hex byte)";
  out.address = static_cast<std::uint16_t>(*addr);
  out.mask = static_cast<std::uint8_t>(*mask);
  return std::nullopt;
}

std::optional<std::string> parseEchoFault(std::string_view text, EchoFault& out) {
  std::string_view body;
  if (auto err = splitLimit(text, body, out.limit)) return err;
  auto n = parseDecimal(body);
  // Zero is allowed here, unlike in the stray and late parsers: the target model takes silence
  // after echo 0 as silence from the reset on.
  if (!n || *n > 100'000) return "bad echo number '" + std::string(body) + "'";
  out.echo = static_cast<unsigned>(*n);
  return std::nullopt;
}

std::optional<std::string> parseStray(std::string_view text, StrayFault& out) {
  std::string_view body;
  if (auto err = splitLimit(text, body, out.limit)) return err;
  auto eq = body.find('=');
  if (eq == std::string_view::npos) return "want N=VALUE[:S], got '" + std::string(text) + "'";
  auto n = parseDecimal(body.substr(0, eq));
  auto value = parseHex(body.substr(eq + 1));
  if (!n || *n == 0 || *n > 100'000)
    return "bad echo number '" + std::string(body.substr(0, eq)) + "'";
  if (!value || *value > 0xFF) return "bad byte value '" + std::string(body.substr(eq + 1)) + "'";
  out.echo = static_cast<unsigned>(*n);
  out.value = static_cast<std::uint8_t>(*value);
  return std::nullopt;
}

std::optional<std::string> parseLate(std::string_view text, LateFault& out) {
  std::string_view body;
  if (auto err = splitLimit(text, body, out.limit)) return err;
  auto eq = body.find('=');
  if (eq == std::string_view::npos) return "want N=MS[:S], got '" + std::string(text) + "'";
  auto n = parseDecimal(body.substr(0, eq));
  auto ms = parseDecimal(body.substr(eq + 1));
  if (!n || *n == 0 || *n > 100'000)
    return "bad echo number '" + std::string(body.substr(0, eq)) + "'";
  if (!ms || *ms > 3'600'000)
    return "bad delay '" + std::string(body.substr(eq + 1)) + "' (milliseconds)";
  out.echo = static_cast<unsigned>(*n);
  // Widened before multiplying, since the largest delay, 3,600,000 ms, makes 3,600,000,000
  // microseconds, more than a signed 32-bit integer holds.
  out.delay = static_cast<Micros>(*ms) * 1000;
  return std::nullopt;
}

std::optional<std::string> parseHangup(std::string_view text, HangupFault& out) {
  std::string_view body;
  if (auto err = splitLimit(text, body, out.limit)) return err;
  auto n = parseDecimal(body);
  if (!n || *n == 0 || *n > 100'000) return "bad byte count '" + std::string(body) + "' (from 1)";
  out.bytes = static_cast<unsigned>(*n);
  return std::nullopt;
}

bool FaultPlan::empty() const {
  // For echoFf the test is whether the optional is set; an FF echo without a limit still counts as
  // a fault.
  return stuck.empty() && silentAfter.empty() && strays.empty() && doubleEchoes.empty() &&
         !echoFf && lateEchoes.empty() && hangups.empty();
}

// Groups the lines by kind of fault and keeps the plan's order within a kind. A limit of 2 adds "
// (first 2 sessions)", and no limit adds nothing.
std::vector<std::string> FaultPlan::describe() const {
  std::vector<std::string> lines;
  for (const auto& s : stuck) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "fault plan: cell %04X keeps only bits %s, others read 1",
                  unsigned{s.address}, hex2(s.mask).c_str());
    lines.push_back(buf + limitText(s.limit, "data passes"));
  }
  for (const auto& f : silentAfter)
    lines.push_back("fault plan: silent after echo " + std::to_string(f.echo) +
                    limitText(f.limit, "sessions"));
  for (const auto& f : strays)
    lines.push_back("fault plan: stray byte " + hex2(f.value) + " before echo " +
                    std::to_string(f.echo) + limitText(f.limit, "sessions"));
  for (const auto& f : doubleEchoes)
    lines.push_back("fault plan: echo " + std::to_string(f.echo) + " sent twice" +
                    limitText(f.limit, "sessions"));
  if (echoFf) lines.push_back("fault plan: the FF is echoed" + limitText(*echoFf, "sessions"));
  for (const auto& f : lateEchoes)
    lines.push_back("fault plan: echo " + std::to_string(f.echo) + " late by " +
                    std::to_string(f.delay / 1000) + " ms" + limitText(f.limit, "sessions"));
  for (const auto& f : hangups)
    lines.push_back("fault plan: hang up after " + std::to_string(f.bytes) + " bytes received" +
                    limitText(f.limit, "sessions"));
  return lines;
}

}  // namespace hc11::sim
