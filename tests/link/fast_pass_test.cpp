// The 9600-baud data pass with our envoy (--fast) against the scripted
// target: the exchange one byte ahead, the rate changes, the way back to
// 1200, and that everything else stays as in a run without it.
#include <gtest/gtest.h>

#include "support/install_run.h"

namespace hc11::test {
namespace {

using namespace std::string_literals;

// testEnvoy() with the four bytes that mark our envoys in front.
std::string ourEnvoy() { return "\x20\x02\x46\x31"s + testEnvoy().substr(4); }

// Where the data start on the wire of a fast pass: after the sync byte.
constexpr int firstFastData = firstData + 1;

const std::string fastLine = "   Fast data pass: 9600 baud.";

// An install with our envoy on a board whose envoy knows the fast pass.
struct FastRun : InstallRun {
  explicit FastRun(const TargetProfile& p = kavlenProfile, int dataBytes = 40, Key mode = "s")
      : InstallRun(p, dataBytes, std::move(mode)) {
    dir.write(std::string(p.envoyFileName), ourEnvoy());
    target.fastEnvoy = true;
  }
};

// The wire of a fast pass: the mode byte with bit 7, the sync byte, the data.
std::string fastExchange(int count, const std::string& data, int mode = 2) {
  const std::string all = wholeExchange(ourEnvoy(), count, "", mode | 0x80);
  return all + "\x5A" + data;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The screen without the one line at `row`.
std::vector<std::string> without(std::vector<std::string> lines, long row) {
  lines.erase(lines.begin() + row);
  return lines;
}

TEST(FastPass, InstallsOneByteAheadAt9600WithTheScreensOfTheSlowPass) {
  struct Case {
    const TargetProfile& profile;
    int bytes;
    int sent;
    Key mode;
  };
  for (const Case& c : {Case{kavlenProfile, 2048, 2048, "s"}, Case{kavlenProfile, 40, 40, "P"},
                        Case{tormidProfile, 512, 512, "s"}, Case{tormidProfile, 600, 512, "p"},
                        Case{kavlenProfile, 1, 1, "s"}}) {
    SCOPED_TRACE(std::string(c.profile.programName) + " " + std::to_string(c.bytes));
    const int mode = c.mode == "s" ? 2 : 10;
    FastRun fast(c.profile, c.bytes, c.mode);
    ASSERT_EQ(fast.start("--fast"), exitInstalled) << fast.screen.text();
    const std::string data = srecordData(c.sent);
    EXPECT_EQ(fast.wire(), fastExchange(c.bytes, data, mode));
    EXPECT_EQ(fast.target.eeprom, bytesOf(data));
    // To 9600 after the mode's echo, back to 1200 after the last echo.
    EXPECT_EQ(fast.target.rateChanges, (std::vector<std::pair<int, int>>{
                                           {firstData, 9600}, {firstFastData + c.sent, 1200}}));
    // Data byte k goes out once the echo of byte k - 2 is in: never more
    // than two unanswered.
    const auto& reads = fast.target.readsBeforeWrite;
    const int base = reads[firstFastData];
    for (int k = 0; k < c.sent; ++k)
      ASSERT_EQ(reads[static_cast<std::size_t>(firstFastData + k)], base + std::max(0, k - 1))
          << "data byte " << k;

    // The same install without --fast: the envoy's mode byte without bit
    // 7, no rate change, and the screens of the fast run but for its one line.
    FastRun slow(c.profile, c.bytes, c.mode);
    ASSERT_EQ(slow.start(), exitInstalled);
    EXPECT_EQ(slow.wire(), wholeExchange(ourEnvoy(), c.bytes, data, mode));
    EXPECT_TRUE(slow.target.rateChanges.empty());
    const long line = fast.screen.findRow(fastLine);
    ASSERT_GE(line, 0);
    EXPECT_EQ(without(fast.screen.lines(), line), slow.screen.lines());
    const auto from = fast.screen.linesFrom("Done.");
    EXPECT_EQ(std::vector<std::string>(from.begin(), from.begin() + 7),
              (std::vector<std::string>{"Done.", "", std::string(80, '-'), "", fastLine,
                                        "   COP enabled, security mode activated if available.",
                                        "   Installing user software:"}));
  }
}

TEST(FastPass, OptionIsReadAnywhereInTheCommandTail) {
  struct Case {
    std::string tail;
    bool fast;
    int port;
  };
  for (const Case& c :
       {Case{"--fast", true, 1}, Case{" 2 --FAST ", true, 2}, Case{"x--Fast2", true, 2},
        Case{"-fast", false, 1}, Case{"fast 2", false, 2}, Case{"", false, 1}}) {
    SCOPED_TRACE("tail '" + c.tail + "'");
    FastRun run(kavlenProfile, 20);
    EXPECT_EQ(run.start(c.tail), exitInstalled);
    EXPECT_EQ(run.target.port, c.port);
    ASSERT_GT(run.wire().size(), static_cast<std::size_t>(firstData));
    EXPECT_EQ(static_cast<std::uint8_t>(run.wire()[firstData - 1]), c.fast ? 0x82 : 0x02);
    EXPECT_EQ(run.screen.shows(fastLine), c.fast);
  }
}

TEST(FastPass, CellThatFailsIsHighlightedInItsOwnPlaceAndOfferedForRetry) {
  FastRun run(kavlenProfile, 40);
  run.target.dataMask[18] = 0xF0;  // F812 keeps only its high bits: 12 reads 1F
  run.keyAt(retryPrompt, "n");
  EXPECT_EQ(run.start("--fast"), exitEchoErrors);
  const auto row = static_cast<std::size_t>(run.screen.findRow(" F810:  10 11 1F 13 14"));
  ASSERT_NE(row, static_cast<std::size_t>(-1)) << run.screen.text();
  for (int col = 9; col <= 57; ++col) {
    const bool lit = col >= 15 && col <= 17;
    EXPECT_EQ(run.screen.cell(row, col).bg, lit ? blue : black) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).fg, lit ? brightWhite : lightGrey) << "column " << col;
  }
  EXPECT_TRUE(run.screen.shows("There was an error installing user software in the HC11 EEPROM."));
  EXPECT_EQ(run.target.pcRate, 1200);
}

TEST(FastPass, EachEchoIsTheOneByteForItsOwnDataByte) {
  {  // a stray byte after the echo of data byte 5: every later byte is
     // compared with the echo before its own, and the stray is never read
    FastRun run(kavlenProfile, 12);
    run.target.echoOverride[firstFastData + 5] = "\x05\x77";
    run.keyAt(retryPrompt, "n");
    EXPECT_EQ(run.start("--fast"), exitEchoErrors);
    const auto row = static_cast<std::size_t>(run.screen.findRow(" F800:  "));
    EXPECT_EQ(run.screen.lines()[row].substr(0, 45),
              " F800:  00 01 02 03 04 05 77 06  07 08 09 0A ");
    for (int cell = 0; cell < 12; ++cell) {
      const int col = 9 + 3 * cell + (cell >= 8 ? 1 : 0);
      EXPECT_EQ(run.screen.cell(row, col).bg, cell >= 6 ? blue : black) << "cell " << cell;
    }
    EXPECT_EQ(run.target.bytesRead, firstFastData + 12) << "one byte read per byte sent";
  }
  {  // the echo of data byte 5 never comes: byte 6's echo answers for it,
     // and the last byte times out 29 s after it was written, though the
     // wait before its own began 10 s later
    FastRun run(kavlenProfile, 12);
    run.target.echoOverride[firstFastData + 5] = "";
    run.target.echoDelay[firstFastData + 11] = 10.0;
    run.keyAt(timeoutPrompt, "x");
    double timedOutAt = 0;
    run.keys.add("", [&] {
      if (timedOutAt == 0 && run.showing(timeoutPrompt)) timedOutAt = run.clock.now;
      return false;
    });
    EXPECT_EQ(run.start("--fast"), exitFailure);
    const auto row = static_cast<std::size_t>(run.screen.findRow(" F800:  "));
    EXPECT_EQ(run.screen.lines()[row].substr(0, 43), " F800:  00 01 02 03 04 06 07 08  09 0A 0B ");
    const double lastWrite = run.target.writeTimes.back();
    EXPECT_EQ(run.wire().size(), static_cast<std::size_t>(firstFastData + 12));
    EXPECT_GT(timedOutAt - lastWrite, 29.0);
    EXPECT_LT(timedOutAt - lastWrite, 29.1);
  }
}

TEST(FastPass, ReceiveFaultInTheMiddleRestartsAtTheBannerAt1200) {
  FastRun run(kavlenProfile, 40);
  run.target.faultAt[firstFastData + 20] = 57;  // the board was reset
  EXPECT_EQ(run.start("--fast"), exitInstalled);
  ASSERT_EQ(run.target.sessions.size(), 1u);
  // The fault came with the echo of byte 19 and is raised before it, while
  // byte 20 is on its way; the board, back at 1200, does not take that one.
  // Then the whole fast exchange again.
  const int cut = firstFastData + 21;
  const std::string again = fastExchange(40, srecordData(40));
  const std::string wire = run.wire();
  ASSERT_EQ(wire.size(), static_cast<std::size_t>(cut) + again.size());
  EXPECT_EQ(wire.substr(static_cast<std::size_t>(cut)), again);
  EXPECT_EQ(run.target.rateChanges,
            (std::vector<std::pair<int, int>>{{firstData, 9600},
                                              {cut, 1200},
                                              {cut + firstData, 9600},
                                              {cut + firstFastData + 40, 1200}}));
  EXPECT_EQ(run.target.eeprom, bytesOf(srecordData(40)));
  const auto lines = run.screen.lines();
  const auto row = static_cast<std::size_t>(run.screen.findFirstRow(" F810:  10 11 12"));
  EXPECT_EQ(lines[row], " F810:  10 11 12 ");
  EXPECT_EQ(lines[row + 2], " BOOTLOAD START ");
  EXPECT_EQ(run.screen.findRow("Press RESET"), run.screen.findFirstRow("Press RESET"));
  EXPECT_NE(run.screen.findRow(fastLine), run.screen.findFirstRow(fastLine)) << "each pass says";
}

TEST(FastPass, FallsBackTo1200WithALineThatSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(ScriptedTarget&)> setUp;
    std::string line;
    bool waitsTheSecond;
    bool syncSent = true;
  };
  const std::vector<Case> cases{
      {"adapter refuses 9600", [](ScriptedTarget& t) { t.refuses9600 = true; },
       "   The port does not take 9600 baud: the data pass falls back to 1200 baud.", false, false},
      {"board's line does not carry 9600", [](ScriptedTarget& t) { t.deafAt9600 = true; },
       "   No answer at 9600 baud: the data pass falls back to 1200 baud.", true},
      {"wrong byte back", [](ScriptedTarget& t) { t.syncAnswer = "\x5B"; },
       "   Garbled answer at 9600 baud: the data pass falls back to 1200 baud.", true},
      {"answer at 1200, a damaged character at 9600",
       [](ScriptedTarget& t) {
         t.syncAnswer = "\x5A";
         t.syncAnswerAt1200 = true;
       },
       "   Garbled answer at 9600 baud: the data pass falls back to 1200 baud.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FastRun run(kavlenProfile, 40);
    c.setUp(run.target);
    ASSERT_EQ(run.start("--fast"), exitInstalled) << run.screen.text();
    const std::string data = srecordData(40);
    // No sync byte when the port stays at 1200: the 00 follows the mode.
    std::string wire = fastExchange(40, "\x00"s + data);
    if (!c.syncSent) wire.erase(firstData, 1);
    EXPECT_EQ(run.wire(), wire);
    EXPECT_EQ(run.target.eeprom, bytesOf(data));
    const int zero = c.syncSent ? firstFastData : firstData;
    EXPECT_EQ(run.target.rateChanges,
              (std::vector<std::pair<int, int>>{{firstData, 9600}, {zero, 1200}}));
    EXPECT_EQ(run.target.pcRate, 1200);
    // The 00 goes out a second after the sync byte, whatever came back to
    // it, or at once after the port's refusal; the sync byte itself no
    // sooner than a millisecond after the mode's echo.
    const auto& at = run.target.writeTimes;
    if (c.syncSent) {
      EXPECT_GE(at[firstData] - at[firstData - 1], 0.001);
    }
    const double gap = at[static_cast<std::size_t>(zero)] - at[firstData - 1];
    if (c.waitsTheSecond) {
      EXPECT_GE(gap, 1.0);
      EXPECT_LT(gap, 1.05);
    } else {
      EXPECT_LT(gap, 0.05);
    }
    // The pass at 1200 as today: each byte after the echo of the one before.
    const auto& reads = run.target.readsBeforeWrite;
    const int base = reads[static_cast<std::size_t>(zero + 1)];
    for (int k = 0; k < 40; ++k) ASSERT_EQ(reads[static_cast<std::size_t>(zero + 1 + k)], base + k);
    const auto from = run.screen.linesFrom("Done.");
    EXPECT_EQ(std::vector<std::string>(from.begin(), from.begin() + 6),
              (std::vector<std::string>{"Done.", "", std::string(80, '-'), "", c.line,
                                        "   COP enabled, security mode activated if available."}));
  }
}

// The PC's UART hands it the mode's echo half a bit before the envoy's
// transmitter is done and the envoy changes its rate: a sync byte sent at
// once would be spoilt, so it waits a millisecond or two.
TEST(FastPass, SyncByteGoesAMillisecondAfterTheModesEcho) {
  FastRun run(kavlenProfile, 40);
  run.clock.step = 0.00001;
  run.target.echoDelay[firstData - 1] = 0.25;
  ASSERT_EQ(run.start("--fast"), exitInstalled) << run.screen.text();
  const auto& at = run.target.writeTimes;
  const double afterEcho = at[firstData] - (at[firstData - 1] + 0.25);
  EXPECT_GE(afterEcho, 0.001);
  EXPECT_LT(afterEcho, 0.01);
  EXPECT_EQ(run.target.eeprom, bytesOf(srecordData(40)));
}

TEST(FastPass, EnvoyNotOursSaysSoAndRunsAsToday) {
  InstallRun fast(kavlenProfile, 40);  // testEnvoy(): not ours
  fast.target.fastEnvoy = true;
  ASSERT_EQ(fast.start("--fast"), exitInstalled);
  EXPECT_EQ(fast.wire(), wholeExchange(testEnvoy(), 40, srecordData(40)));
  EXPECT_TRUE(fast.target.rateChanges.empty());
  InstallRun slow(kavlenProfile, 40);
  ASSERT_EQ(slow.start(), exitInstalled);
  const std::string line =
      "   --fast: kavlen.BIN is not our envoy; the data pass runs at 1200 baud.";
  const long row = fast.screen.findRow(line);
  ASSERT_GE(row, 0) << fast.screen.text();
  EXPECT_EQ(fast.screen.lines()[static_cast<std::size_t>(row) - 1], "");
  EXPECT_EQ(fast.screen.lines()[static_cast<std::size_t>(row) - 2], std::string(80, '-'));
  EXPECT_EQ(without(fast.screen.lines(), row), slow.screen.lines());
}

}  // namespace
}  // namespace hc11::test
