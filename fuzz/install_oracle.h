// What LATEST.S19 must do to a run, worked out from the reading rules alone,
// against what a whole in-process run with the test doubles does. Shared by
// the libFuzzer target (fuzz_install.cpp) and the unit test that replays the
// seed corpus and every finding (tests/robustness/fuzz_corpus_test.cpp).
//
// The rules modelled here:
//   text lines  CR ends a line and an LF straight after it belongs to the
//               line end, a lone LF stays in the line, NUL is dropped,
//               Ctrl-Z ends the file;
//   scan        the lines before the first whose second character is '9'
//               are data, except S0 headers; each must be 10 characters at
//               least, and holds (length - 10) / 2 bytes;
//   install     each data field (characters 9 to length-2) in whole pairs
//               (a lone last digit is neither counted nor sent), a pair's
//               value its leading hexadecimal digits; a pair without one
//               stops the run; at most the EEPROM's capacity.
//   placement   a data line that adds bytes whose first byte goes to a cell of
//               the window (window's start + the bytes before it) and that is
//               an S-record ("S" or "s" and a digit) not of type 1, or an S1
//               record whose four address digits name another cell, makes a
//               good installation end with status 4 instead of 0.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/driver.h"
#include "platform/text_lines.h"
#include "support/doubles.h"
#include "support/installer_texts.h"
#include "support/memory_files.h"
#include "support/run_fixture.h"
#include "support/scripted_target.h"

namespace hc11::fuzz {

using test::MemoryFiles;
using test::MemorySource;

// The lines of `bytes` by the text-line rules.
inline std::vector<std::string> referenceLines(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\x1A') break;
    if (c != '\0') text += c;
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR right after a lone LF (one in the line) stays in the line.
    if (text[i] != '\r' || (!line.empty() && line.back() == '\n')) {
      line += text[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Empty when SourceTextFile reads `bytes` as the rules say, twice (the
// second time after a rewind); otherwise what differs.
inline std::string checkLines(std::string_view bytes) {
  const auto expected = referenceLines(bytes);
  SourceTextFile file(std::make_unique<MemorySource>(std::string(bytes), "input"));
  for (int pass = 1; pass <= 2; ++pass) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string got;
      try {
        got = file.readLine();
      } catch (const PlatformFailure& f) {
        return "pass " + std::to_string(pass) + ": line " + std::to_string(i + 1) +
               " failed with " + std::to_string(f.code);
      }
      if (got != expected[i])
        return "pass " + std::to_string(pass) + ": line " + std::to_string(i + 1) + " differs";
      if (file.lineNumber() != static_cast<int>(i + 1))
        return "line number " + std::to_string(file.lineNumber());
    }
    try {
      file.readLine();
      return "pass " + std::to_string(pass) + ": a line past the last one";
    } catch (const PlatformFailure& f) {
      if (f.code != 62) return "the end failed with " + std::to_string(f.code) + " instead of 62";
    }
    file.rewind();
  }
  return "";
}

// What a run must send and how it must end.
struct Expected {
  int status = 1;
  bool portOpened = false;
  std::string wire;   // every byte to the target
  long count = 0;     // the scanned count
  long dataSent = 0;  // data bytes in `wire`
};

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline Expected expectedRun(const std::vector<std::string>& lines, const TargetProfile& profile,
                            const std::string& envoy) {
  Expected e;
  auto terminates = [](const std::string& l) { return l.size() >= 2 && l[1] == '9'; };
  auto header = [](const std::string& l) {
    return l.size() >= 2 && (l[0] == 'S' || l[0] == 's') && l[1] == '0';
  };
  const auto end = std::find_if(lines.begin(), lines.end(), terminates);
  if (end == lines.end()) return e;  // the file ends before its S9
  for (auto l = lines.begin(); l != end; ++l) {
    if (header(*l)) continue;
    if (l->size() < 10) return e;  // too short for a data field
    e.count += static_cast<long>((l->size() - 10) / 2);
  }
  e.portOpened = true;
  bool shifted = false;
  long before = 0;
  for (auto l = lines.begin(); l != end; ++l) {
    if (header(*l)) continue;
    const long bytes = static_cast<long>((l->size() - 10) / 2);
    const long cell = profile.windowStart + before;
    before += bytes;
    if (bytes == 0 || cell > profile.windowEnd) continue;
    if ((*l)[0] != 'S' && (*l)[0] != 's') continue;
    if ((*l)[1] < '0' || (*l)[1] > '9') continue;
    if ((*l)[1] != '1') {
      shifted = true;
      continue;
    }
    long address = 0;
    for (std::size_t i = 4; i < 8 && address >= 0; ++i)
      address = hexValue((*l)[i]) < 0 ? -1 : address * 16 + hexValue((*l)[i]);
    if (address >= 0 && address != cell) shifted = true;
  }
  e.wire = test::wholeExchange(envoy, static_cast<int>(e.count), "");
  for (auto l = lines.begin(); l != end; ++l) {
    if (header(*l)) continue;
    const std::string field = l->substr(8, l->size() - 10);
    for (std::size_t pos = 0; pos + 1 < field.size(); pos += 2) {
      if (e.dataSent == profile.capacity) break;
      int value = -1;
      for (char c : field.substr(pos, 2)) {
        const int digit = hexValue(c);
        if (digit < 0) break;
        value = (value < 0 ? 0 : value * 16) + digit;
      }
      if (value < 0) return e;  // a piece that is not a hexadecimal byte
      e.wire += static_cast<char>(value);
      ++e.dataSent;
    }
  }
  e.status = shifted ? 4 : 0;
  return e;
}

inline const std::string& oracleEnvoy() {
  static const std::string envoy = [] {
    std::string e;
    for (int i = 0; i < 256; ++i) e += static_cast<char>((i * 5 + 1) & 0xFF);
    return e;
  }();
  return envoy;
}

// The run a person makes: the mode key at the mode prompt, ESC at the exit
// prompt; the board answers every byte as a good one does. The files are
// held in memory: a fuzz input never touches the disk.
struct OracleRun : test::RunDoubles {
  explicit OracleRun(const TargetProfile& p) : RunDoubles(p) {
    interactive = false;
    keyAt(test::modePrompt, "s");
    escAt(test::exitPrompt);
  }
  int run(std::string_view source) {
    files.put("LATEST.S19", std::string(source));
    files.put(std::string(profile.envoyFileName), oracleEnvoy());
    return RunDoubles::run(target, files);
  }

  MemoryFiles files;
};

// Empty when a whole run on `source` does what the rules say; otherwise
// what differs.
inline std::string checkRun(std::string_view source, const TargetProfile& profile) {
  const Expected e = expectedRun(referenceLines(source), profile, oracleEnvoy());
  OracleRun r(profile);
  const int status = r.run(source);
  if (status != e.status)
    return "status " + std::to_string(status) + " instead of " + std::to_string(e.status) +
           "; screen: " + r.screen.text();
  if (r.target.isOpen()) return "the port was left open";
  if (!e.portOpened)
    return r.target.opens == 0 ? "" : "the port was opened for a file the scan refuses";
  if (r.target.sessions.size() != 1)
    return std::to_string(r.target.sessions.size()) + " sessions instead of 1";
  const std::string wire(r.target.received().begin(), r.target.received().end());
  if (wire != e.wire) {
    const auto at =
        std::mismatch(wire.begin(), wire.end(), e.wire.begin(), e.wire.end()).first - wire.begin();
    return "the bytes sent differ from byte " + std::to_string(at) + " (" +
           std::to_string(wire.size()) + " sent, " + std::to_string(e.wire.size()) + " expected)";
  }
  return "";
}

}  // namespace hc11::fuzz
