#include "hc11sim/run_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace hc11::sim {
namespace {

using Kind = chip::RunEvent::Kind;

struct Report {
  std::vector<std::string> lines;
  RunReport report{[this](double, const std::string& line) { lines.push_back(line); }};

  chip::RunEvent vector(double at, std::uint16_t address, std::uint16_t target) {
    return {Kind::vector, at, address, target};
  }
  chip::RunEvent port(double at, char name, std::uint8_t pins, std::uint8_t driven) {
    return {Kind::portWrite, at, 0, 0, name, pins, driven};
  }
};

TEST(RunReport, VectorsAreLoggedThriceAfterEachResetThenCounted) {
  Report r;
  r.report.resetComing("power on");
  r.report.event({Kind::reset, 0.0, 0xFFFE, 0xF800});
  for (int i = 0; i < 5; ++i) r.report.event(r.vector(0.01 * i, 0xFFD6, 0xF834));
  r.report.event({Kind::copReset, 0.1, 0xFFFA, 0xF900});
  r.report.event(r.vector(0.2, 0xFFD6, 0xF834));
  r.report.finish(0.3);
  const std::vector<std::string> expected{
      "reset 1 (power on): vector FFFE -> F800",
      "vector FFD6 (SCI) -> F834",
      "vector FFD6 (SCI) -> F834",
      "vector FFD6 (SCI) -> F834 (from here on entries through FFD6 are counted)",
      "since reset 1: FFD6 (SCI) 5 times",
      "reset 2 (COP failure: the watchdog was not serviced in time): vector FFFA -> F900",
      "vector FFD6 (SCI) -> F834",
  };
  EXPECT_EQ(r.lines, expected);
}

TEST(RunReport, PortsShowTheirPinsAndOnlyChanges) {
  Report r;
  r.report.event(r.port(0.0, 'B', 0x5A, 0xFF));
  r.report.event(r.port(0.1, 'B', 0x5A, 0xFF));  // the same pins: nothing new
  r.report.event(r.port(0.2, 'C', 0x05, 0x0F));
  r.report.event(r.port(0.3, 'B', 0x5B, 0xFF));
  const std::vector<std::string> expected{"PORTB 01011010 (5A)", "PORTC ----0101 (05)",
                                          "PORTB 01011011 (5B)"};
  EXPECT_EQ(r.lines, expected);
}

TEST(RunReport, PortChangesBeyondTheSecondsShareAreCounted) {
  Report r;
  const unsigned many = RunReport::portLinesPerSecond + 7;
  for (unsigned i = 0; i < many; ++i)
    r.report.event(r.port(i * 0.001, 'B', static_cast<std::uint8_t>(i), 0xFF));
  EXPECT_EQ(r.lines.size(), RunReport::portLinesPerSecond);
  r.report.event(r.port(1.5, 'B', 0xEE, 0xFF));
  ASSERT_EQ(r.lines.size(), RunReport::portLinesPerSecond + 2);
  EXPECT_EQ(r.lines[RunReport::portLinesPerSecond],
            "PORTB: 7 changes in the second before were not logged");
  EXPECT_EQ(r.lines.back(), "PORTB 11101110 (EE)");
}

TEST(RunReport, WhatTheProgramSendsBecomesLines) {
  Report r;
  for (const char c : std::string("hi\r\n"))
    r.report.programByte({0.001, static_cast<std::uint8_t>(c), 9600, {}});
  r.report.programByte({0.002, 0x07, 9600, {}});
  r.report.finish(0.01);
  const std::vector<std::string> expected{"program says: hi", "program sends (hex): 07"};
  EXPECT_EQ(r.lines, expected);
}

TEST(RunReport, IllegalOpcodesWhateverTheirAddressAreFoldedIntoCounts) {
  Report r;
  r.report.resetComing("power on");
  r.report.event({Kind::reset, 0.0, 0xFFFE, 0xF800});
  const std::uint16_t first[] = {0xF800, 0xF810, 0xF805};
  for (int i = 0; i < 3; ++i) r.report.event({Kind::illegalOpcode, 0.001 * i, first[i]});
  // Then one every millisecond, spread over F900-F9FF, for 3.5 s.
  for (int i = 3; i < 3500; ++i)
    r.report.event({Kind::illegalOpcode, 0.001 * i, static_cast<std::uint16_t>(0xF900 + i % 256)});
  r.report.finish(3.5);
  const std::vector<std::string> expected{
      "reset 1 (power on): vector FFFE -> F800",
      "illegal opcode at F800: the CPU traps through the illegal opcode vector",
      "illegal opcode at F810: the CPU traps through the illegal opcode vector",
      "illegal opcode at F805: the CPU traps through the illegal opcode vector (from here on "
      "illegal opcodes are counted)",
      // After a second, then after two more; the rest at the end.
      "1000 illegal opcodes at F900-F9FF since 0.003000 s, each a trap",
      "2000 illegal opcodes at F900-F9FF since 1.003000 s, each a trap",
      "497 illegal opcodes at F900-F9FF since 3.003000 s, each a trap",
  };
  EXPECT_EQ(r.lines, expected);
}

TEST(RunReport, AResetFromOutsideEndsTheCountsAndLogsAfreshAfterIt) {
  Report r;
  r.report.resetComing("power on");
  r.report.event({Kind::reset, 0.0, 0xFFFE, 0xF800});
  for (int i = 0; i < 5; ++i) r.report.event({Kind::stop, 0.01 * i, 0xF820});
  r.report.resetComing("Ctrl-] r");
  r.report.event({Kind::reset, 0.1, 0xFFFE, 0xF800});
  r.report.event({Kind::stop, 0.2, 0xF820});
  const std::vector<std::string> expected{
      "reset 1 (power on): vector FFFE -> F800",
      "STOP at F820: the clocks stop until an interrupt",
      "STOP at F820: the clocks stop until an interrupt",
      "STOP at F820: the clocks stop until an interrupt (from here on STOPs are counted)",
      "2 STOPs at F820 since 0.030000 s",
      "reset 2 (Ctrl-] r): vector FFFE -> F800",
      "STOP at F820: the clocks stop until an interrupt",
  };
  EXPECT_EQ(r.lines, expected);
}

TEST(RunReport, EveryKindOfEventThatRepeatsForEverGetsAFewLines) {
  // A thousand events a second for a thousand seconds of chip time, as a
  // runaway with --fast makes in seconds: the lines grow with the log of
  // the time, and the counts in them add up to every event.
  struct Case {
    const char* what;
    std::function<void(RunReport&, double at, int i)> event;
    const char* single;   // a line for one event contains this
    const char* counted;  // a line with a count (its first number) contains this
  };
  const Case cases[] = {
      {"illegal opcodes",
       [](RunReport& report, double at, int i) {
         report.event({Kind::illegalOpcode, at, static_cast<std::uint16_t>(0xF800 + i % 64)});
         report.event({Kind::vector, at, 0xFFF8, 0xF800});
       },
       "illegal opcode at ", " illegal opcodes at "},
      {"STOPs",
       [](RunReport& report, double at, int) {
         report.event({Kind::stop, at, 0xF900});
       },
       "STOP at ", " STOPs at "},
      {"COP resets",
       [](RunReport& report, double at, int) {
         report.event({Kind::copReset, at, 0xFFFA, 0xF800});
         report.event({Kind::vector, at, 0xFFD6, 0xF830});
       },
       "(COP failure: the watchdog", " COP failure resets "},
      {"port changes",
       [](RunReport& report, double at, int i) {
         report.event({Kind::portWrite, at, 0, 0, 'B', static_cast<std::uint8_t>(i), 0xFF});
       },
       "PORTB 0", " changes in the "},
      {"program lines",
       [](RunReport& report, double at, int) {
         for (const char c : std::string("tick\r\n"))
           report.programByte({at, static_cast<std::uint8_t>(c), 9600, {}});
       },
       "program says: tick", " more lines of what the program sends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Report r;
    r.report.resetComing("power on");
    r.report.event({Kind::reset, 0.0, 0xFFFE, 0xF800});
    constexpr int events = 1'000'000;
    for (int i = 0; i < events; ++i) c.event(r.report, 0.001 * i, i);
    r.report.finish(1000.0);
    std::size_t bytes = 0;
    unsigned long long counted = 0;
    unsigned single = 0;
    for (const auto& line : r.lines) {
      bytes += line.size() + 13;  // with the time in front
      if (line.find(c.counted) != std::string::npos)
        counted += std::strtoull(line.c_str() + line.find_first_of("0123456789"), nullptr, 10);
      else if (line.find(c.single) != std::string::npos ||
               (c.single == std::string("PORTB 0") && line.rfind("PORTB 1", 0) == 0))
        ++single;
    }
    EXPECT_LT(r.lines.size(), 600u);
    EXPECT_LT(bytes, 40'000u);
    // Every event is in a line of its own or in a count.
    std::string all;
    for (const auto& line : r.lines) all += line + "\n";
    EXPECT_EQ(counted + single, static_cast<unsigned long long>(events)) << all;
  }
}

TEST(RunReport, VectorNames) {
  EXPECT_EQ(vectorName(0xFFD6), "SCI");
  EXPECT_EQ(vectorName(0xFFDE), "TOF");
  EXPECT_EQ(vectorName(0xFFE6), "OC2");
  EXPECT_EQ(vectorName(0xFFF0), "RTI");
  EXPECT_EQ(vectorName(0xFFF8), "illegal opcode");
  EXPECT_EQ(vectorName(0xFFFE), "reset");
  EXPECT_EQ(vectorName(0xFFD4), "?");
  // Bootstrap mode's table, where the CPU fetches them in that mode.
  EXPECT_EQ(vectorName(0xBFD6), "SCI");
  EXPECT_EQ(vectorName(0xBFF8), "illegal opcode");
  EXPECT_EQ(vectorName(0xBFFE), "reset");
  EXPECT_EQ(vectorName(0xBFD4), "?");
}

}  // namespace
}  // namespace hc11::sim
