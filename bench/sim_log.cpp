#include "sim_log.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace hc11::bench {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::optional<long long> leadingNumber(std::string_view text, std::size_t& used) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  used = static_cast<std::size_t>(end - text.data());
  return value;
}

// "data 17 F811 <- 0x24 reads 0x24, turnaround 136 us": the index, and the
// turnaround when the host had the previous echo before it sent the byte.
struct DataLine {
  unsigned index = 0;
  std::optional<Micros> turnaround;
};

std::optional<DataLine> parseDataLine(std::string_view text) {
  if (!startsWith(text, "data ")) return std::nullopt;
  text.remove_prefix(5);
  std::size_t used = 0;
  const auto index = leadingNumber(text, used);
  if (!index || *index < 0) return std::nullopt;
  text.remove_prefix(used);
  // The address and arrow tell a data byte from "data 2048 bytes".
  if (text.size() < 9 || text.substr(5, 4) != " <- ") return std::nullopt;
  DataLine line{static_cast<unsigned>(*index), std::nullopt};
  constexpr std::string_view tag = ", turnaround ";
  if (auto at = text.find(tag); at != std::string_view::npos) {
    if (auto turn = leadingNumber(text.substr(at + tag.size()), used)) line.turnaround = *turn;
  }
  return line;
}

}  // namespace

std::vector<LogLine> parseSimLog(std::string_view text) {
  std::vector<LogLine> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view row = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    while (!row.empty() && row.front() == ' ') row.remove_prefix(1);
    const auto space = row.find(' ');
    if (space == std::string_view::npos) continue;
    // Seconds with six decimals: whole microseconds, read without floating
    // point so differences stay exact.
    const std::string_view stamp = row.substr(0, space);
    const auto dot = stamp.find('.');
    if (dot == std::string_view::npos || stamp.size() - dot - 1 != 6) continue;
    long long seconds = 0;
    long long micros = 0;
    const auto a = std::from_chars(stamp.data(), stamp.data() + dot, seconds);
    const auto b = std::from_chars(stamp.data() + dot + 1, stamp.data() + stamp.size(), micros);
    if (a.ec != std::errc{} || b.ec != std::errc{}) continue;
    lines.push_back({seconds * 1'000'000 + micros, std::string(row.substr(space + 1))});
  }
  return lines;
}

Micros wireLimit(unsigned dataBytes, Micros cellTime) {
  const Micros exchange = 2 * wireByteTime;
  return wireByteTime + Micros{bootBytes + commandBytes} * exchange +
         Micros{dataBytes} * (exchange + cellTime);
}

WireSpan wireSpan(const std::vector<LogLine>& log, std::string_view marker, unsigned dataBytes,
                  Micros cellTime) {
  WireSpan span;
  span.dataBytes = dataBytes;
  auto problem = [&](std::string text) { span.problems.push_back(std::move(text)); };

  const auto markerLine = std::find_if(log.begin(), log.end(), [&](const LogLine& l) {
    return l.text.find(marker) != std::string::npos;
  });
  if (markerLine == log.end()) {
    problem("the target never logged boot byte 0 (\"" + std::string(marker) + "\")");
    return span;
  }
  // Boot byte 0 follows the FF straight away, so it finishes shifting in two
  // byte times after the FF began.
  span.ffArrival = markerLine->at - 2 * wireByteTime;

  bool haveReset = false;
  std::optional<Micros> modeArrival;
  std::map<unsigned, std::pair<Micros, std::optional<Micros>>> data;
  for (auto it = log.begin(); it != log.end(); ++it) {
    const std::string& text = it->text;
    if (startsWith(text, "reset ")) {
      if (it < markerLine) {
        span.reset = it->at;
        haveReset = true;
      } else {
        problem("a second reset during the install: " + text);
      }
    }
    if (it < markerLine) continue;
    if (startsWith(text, "mode ") && !modeArrival) modeArrival = it->at;
    if (auto d = parseDataLine(text)) {
      if (!data.emplace(d->index, std::make_pair(it->at, d->turnaround)).second)
        problem("data byte " + std::to_string(d->index) + " arrived twice");
    }
    for (const char* bad : {"overrun", "before echo", "cut short", "did not take", "differs from",
                            "not echoed", "fault: hang-up"}) {
      if (text.find(bad) != std::string::npos) problem(text);
    }
  }
  if (!haveReset) problem("no reset before boot byte 0");
  if (!modeArrival) problem("the target never logged the mode byte");
  if (data.size() != dataBytes || (dataBytes > 0 && !data.contains(dataBytes - 1))) {
    problem("the target logged " + std::to_string(data.size()) + " data bytes, not " +
            std::to_string(dataBytes));
    return span;
  }
  if (dataBytes == 0 || !modeArrival) return span;

  span.lastDataArrival = data[dataBytes - 1].first;
  span.end = span.lastDataArrival + 2 * wireByteTime + cellTime;
  // Every gap between an echo the host waits for and the host's next byte:
  // the mode's echo before data byte 0, data byte i - 1's before byte i.
  // The arrival of the byte before, plus its fixed line and cell time, is
  // when its echo was due; the target log's turnaround starts when the
  // simulator actually let it go.
  Micros previousDue = *modeArrival + 2 * wireByteTime;
  for (unsigned i = 0; i < dataBytes; ++i) {
    const auto& [arrival, turnaround] = data[i];
    if (!turnaround) {
      problem("data byte " + std::to_string(i) + " came before the previous echo had gone out");
    } else {
      span.hostTurnaround += *turnaround;
      span.simLateness += arrival - *turnaround - previousDue;
    }
    previousDue = arrival + 2 * wireByteTime + cellTime;
  }
  return span;
}

}  // namespace hc11::bench
