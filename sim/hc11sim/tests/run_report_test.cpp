#include "hc11sim/run_report.h"

#include <gtest/gtest.h>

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

TEST(RunReport, VectorNames) {
  EXPECT_EQ(vectorName(0xFFD6), "SCI");
  EXPECT_EQ(vectorName(0xFFDE), "TOF");
  EXPECT_EQ(vectorName(0xFFE6), "OC2");
  EXPECT_EQ(vectorName(0xFFF0), "RTI");
  EXPECT_EQ(vectorName(0xFFF8), "illegal opcode");
  EXPECT_EQ(vectorName(0xFFFE), "reset");
  EXPECT_EQ(vectorName(0xFFD4), "?");
}

}  // namespace
}  // namespace hc11::sim
