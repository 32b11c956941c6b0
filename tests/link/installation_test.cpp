// Whole installations against the scripted target: the bytes on the wire,
// the screen, the outcome, and every way the link can go wrong.
#include <gtest/gtest.h>

#include <deque>

#include "link/exchange.h"
#include "support/install_run.h"

namespace hc11::test {
namespace {

using namespace std::string_literals;

// The readout rows of testEnvoy(), written out: 07, 09-0D and 1C-20 show as
// blanks in the character column, 00, 08, 1B, 7F and the codes above 7F as
// themselves; column 58 is never written.
const std::vector<std::string>& envoyRows() {
  static const std::vector<std::string> rows{
      " 0000:  03 0A 11 18 1F 26 2D 34  3B 42 49 50 57 5E 65 6C  "
      "\x03 \x11\x18 &-4;BIPW^el",
      " 0010:  73 7A 81 88 8F 96 9D A4  AB B2 B9 C0 C7 CE D5 DC  "
      "sz\x81\x88\x8F\x96\x9D\xA4\xAB\xB2\xB9\xC0\xC7\xCE\xD5\xDC",
      " 0020:  E3 EA F1 F8 FF 06 0D 14  1B 22 29 30 37 3E 45 4C  "
      "\xE3\xEA\xF1\xF8\xFF\x06 \x14\x1B\")07>EL",
      " 0030:  53 5A 61 68 6F 76 7D 84  8B 92 99 A0 A7 AE B5 BC  "
      "SZahov}\x84\x8B\x92\x99\xA0\xA7\xAE\xB5\xBC",
      " 0040:  C3 CA D1 D8 DF E6 ED F4  FB 02 09 10 17 1E 25 2C  "
      "\xC3\xCA\xD1\xD8\xDF\xE6\xED\xF4\xFB\x02 \x10\x17 %,",
      " 0050:  33 3A 41 48 4F 56 5D 64  6B 72 79 80 87 8E 95 9C  "
      "3:AHOV]dkry\x80\x87\x8E\x95\x9C",
      " 0060:  A3 AA B1 B8 BF C6 CD D4  DB E2 E9 F0 F7 FE 05 0C  "
      "\xA3\xAA\xB1\xB8\xBF\xC6\xCD\xD4\xDB\xE2\xE9\xF0\xF7\xFE\x05 ",
      " 0070:  13 1A 21 28 2F 36 3D 44  4B 52 59 60 67 6E 75 7C  "
      "\x13\x1A!(/6=DKRY`gnu|",
      " 0080:  83 8A 91 98 9F A6 AD B4  BB C2 C9 D0 D7 DE E5 EC  "
      "\x83\x8A\x91\x98\x9F\xA6\xAD\xB4\xBB\xC2\xC9\xD0\xD7\xDE\xE5\xEC",
      " 0090:  F3 FA 01 08 0F 16 1D 24  2B 32 39 40 47 4E 55 5C  "
      "\xF3\xFA\x01\x08\x0F\x16 $+29@GNU\\",
      " 00A0:  63 6A 71 78 7F 86 8D 94  9B A2 A9 B0 B7 BE C5 CC  "
      "cjqx\x7F\x86\x8D\x94\x9B\xA2\xA9\xB0\xB7\xBE\xC5\xCC",
      " 00B0:  D3 DA E1 E8 EF F6 FD 04  0B 12 19 20 27 2E 35 3C  "
      "\xD3\xDA\xE1\xE8\xEF\xF6\xFD\x04 \x12\x19 '.5<",
      " 00C0:  43 4A 51 58 5F 66 6D 74  7B 82 89 90 97 9E A5 AC  "
      "CJQX_fmt{\x82\x89\x90\x97\x9E\xA5\xAC",
      " 00D0:  B3 BA C1 C8 CF D6 DD E4  EB F2 F9 00 07 0E 15 1C  "
      "\xB3\xBA\xC1\xC8\xCF\xD6\xDD\xE4\xEB\xF2\xF9\x00 \x0E\x15 "s,
      " 00E0:  23 2A 31 38 3F 46 4D 54  5B 62 69 70 77 7E 85 8C  "
      "#*18?FMT[bipw~\x85\x8C",
      " 00F0:  93 9A A1 A8 AF B6 BD C4  CB D2 D9 E0 E7 EE F5 FC  "
      "\x93\x9A\xA1\xA8\xAF\xB6\xBD\xC4\xCB\xD2\xD9\xE0\xE7\xEE\xF5\xFC",
  };
  return rows;
}

TEST(Install, GoodRunSendsExactlyTheExchangeAndShowsEveryStep) {
  InstallRun run;
  std::vector<std::vector<std::string>> atTones;
  run.speaker.onTone = [&] { atTones.push_back(run.screen.lastLines(3)); };
  EXPECT_EQ(run.start(), exitInstalled);
  EXPECT_EQ(run.wire(), wholeExchange(testEnvoy(), 40, srecordData(40)));
  const std::string data = srecordData(40);
  EXPECT_EQ(run.target.eeprom, std::vector<std::uint8_t>(data.begin(), data.end()));
  EXPECT_FALSE(run.target.isOpen());
  EXPECT_EQ(run.speaker.tones, (std::vector<std::pair<int, int>>{{250, 1}, {500, 1}, {1000, 1}}));

  std::vector<std::string> expected{
      "Press RESET button on HC11-based equipment, or [ESC] to return to editor.",
      "",
      "                ",
      " BOOTLOAD START ",
      "                ",
      "",
      "Loading the programming system into the HC11... ",
      ""};
  expected.insert(expected.end(), envoyRows().begin(), envoyRows().end());
  const std::vector<std::string> rest{
      "", "Done.", "", std::string(80, '-'), "",
      "   COP enabled, security mode activated if available.", "   Installing user software:", "",
      // Byte 00 shows as itself at column 59; 07, 09-0D and 1C-20 show
      // as blanks.
      " F800:  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  "
      "\x00\x01\x02\x03\x04\x05\x06 \x08     \x0E\x0F"s,
      " F810:  10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F  "
      "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B    ",
      // The short last row: its character column lines up at column 59.
      " F820:  20 21 22 23 24 25 26 27                            !\"#$%&'", "",
      "Downloading complete. 40 bytes installed.", "Program should be running in HC11.", "",
      "Press [ESC] to return to editor.", ""};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(run.screen.linesFrom("Press RESET"), expected);

  // The tones sound after the loading line and its empty line.
  const std::vector<std::string> loading{"Loading the programming system into the HC11... ", "",
                                         ""};
  EXPECT_EQ(atTones, std::vector<std::vector<std::string>>(3, loading));

  // The banner's 16 cells carry 10 on 2, and nothing after them does.
  const auto banner = static_cast<std::size_t>(run.screen.findRow("BOOTLOAD START"));
  // The empty line follows the banner at once; one second later the
  // loading line.
  EXPECT_LT(run.screen.rowTime(banner + 2) - run.screen.rowTime(banner - 1), 0.01);
  const double pause = run.screen.rowTime(banner + 3) - run.screen.rowTime(banner + 2);
  EXPECT_GE(pause, 1.0);
  EXPECT_LT(pause, 1.05);
  for (std::size_t row = banner - 1; row <= banner + 1; ++row) {
    EXPECT_EQ(run.screen.cell(row, 16).bg, green);
    EXPECT_EQ(run.screen.cell(row, 16).fg, lightGreen);
    EXPECT_EQ(run.screen.cell(row, 17).bg, black);
  }
}

TEST(Install, TormidTrimsToItsWindow) {
  InstallRun run(tormidProfile, 600);
  EXPECT_EQ(run.start(), exitInstalled);
  EXPECT_EQ(run.wire(), wholeExchange(testEnvoy(), 600, srecordData(512)));
  EXPECT_TRUE(run.screen.shows("Downloading complete. 512 bytes installed."));
  const auto lines = run.screen.lines();
  const auto first = static_cast<std::size_t>(run.screen.findRow(" B600:  "));
  EXPECT_EQ(lines[first + 1].substr(0, 8), " B610:  ");
  EXPECT_EQ(lines[first + 31].substr(0, 8), " B7F0:  ");
  EXPECT_EQ(lines[first + 32], "") << "a full last row gets no extra line";
  EXPECT_EQ(lines[first + 33], "Downloading complete. 512 bytes installed.");
}

TEST(Install, PassStopsAtCapacityInTheMiddleOfALine) {
  // 24-byte records: byte 512 is the eighth of the 22nd line.
  InstallRun run(tormidProfile, 0);
  run.dir.write("LATEST.S19", srecords(srecordData(600), tormidProfile.windowStart, 24));
  EXPECT_EQ(run.start(), exitInstalled);
  EXPECT_EQ(run.wire(), wholeExchange(testEnvoy(), 600, srecordData(512)));
  EXPECT_TRUE(run.screen.shows("Downloading complete. 512 bytes installed."));
}

TEST(Install, CountBytesAreTheScannedCountUpTo65535) {
  struct Case {
    int bytes;
    std::uint8_t high, low;
    int sent;
  };
  for (const Case& c : {Case{0, 0x00, 0x00, 0}, Case{26, 0x00, 0x1A, 26},
                        Case{2048, 0x08, 0x00, 2048}, Case{2100, 0x08, 0x34, 2048},
                        Case{65535, 0xFF, 0xFF, 2048}, Case{65562, 0xFF, 0xFF, 2048}}) {
    InstallRun run(kavlenProfile, c.bytes);
    EXPECT_EQ(run.start(), exitInstalled) << c.bytes;
    const std::string wire = run.wire();
    ASSERT_GE(wire.size(), 260u);
    EXPECT_EQ(static_cast<std::uint8_t>(wire[257]), c.high) << c.bytes;
    EXPECT_EQ(static_cast<std::uint8_t>(wire[258]), c.low) << c.bytes;
    EXPECT_EQ(static_cast<int>(wire.size()) - firstData, c.sent) << c.bytes;
  }
}

TEST(Install, CommandLineTwoOpensCom2) {
  for (const auto& [tail, port] : std::vector<std::pair<std::string, int>>{{"", 1}, {"2", 2}}) {
    InstallRun run;
    EXPECT_EQ(run.start(tail), exitInstalled) << tail;
    EXPECT_EQ(run.target.port, port) << tail;
  }
}

TEST(Install, ModeByteFollowsTheKey) {
  for (const auto& [key, mode] : std::vector<std::pair<Key, int>>{
           {"P", 10}, {"p", 10}, {"\r", 2}, {"s", 2}, {Key{'\0', '\x3B'}, 2}}) {
    InstallRun run(kavlenProfile, 3, key);
    EXPECT_EQ(run.start(), exitInstalled);
    EXPECT_EQ(static_cast<int>(run.wire().at(259)), mode) << "key " << key;
  }
}

TEST(Install, DifferingEchoIsHighlightedAndOffersARetry) {
  InstallRun run(kavlenProfile, 40);
  run.target.dataMask[18] = 0xF0;  // the cell at F812 keeps only its high bits
  run.escAt("Press [ESC] to retry, any other key to return to editor.");
  // The second attempt: mode key, then a good pass, then the exit prompt.
  run.keyAt("Press [ESC] if you do not want to proceed", "s");
  run.escAt("Press [ESC] to return to editor.");
  bool cleared = false;
  run.keys.add("", [&] {  // before the second pass the cell is repaired
    if (run.target.opens == 1 && run.screen.findRow("There was an error installing") >= 0 &&
        !cleared) {
      run.target.dataMask.clear();
      cleared = true;
    }
    return false;
  });
  // (the helper key above never comes; it only watches)
  bool openAtRetry = true;
  run.keys.add("", [&] {
    if (run.showing("Press [ESC] to retry")) openAtRetry = run.target.isOpen();
    return false;
  });
  EXPECT_EQ(run.start(), exitInstalled);
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(openAtRetry) << "the port is closed before the outcome";
  EXPECT_EQ(run.target.opens, 2);

  // First pass: F812 was echoed as F2 | 0F = FF? no: 12 | ~F0 = 1F.
  const auto row = static_cast<std::size_t>(run.screen.findRow(" F810:  10 11 1F 13"));
  ASSERT_NE(row, static_cast<std::size_t>(-1)) << run.screen.text();
  for (int col = 9; col <= 57; ++col) {
    const bool lit = col >= 15 && col <= 17;  // the digits "1F" and their blank
    EXPECT_EQ(run.screen.cell(row, col).bg, lit ? blue : black) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).fg, lit ? brightWhite : lightGrey) << "column " << col;
  }
  const auto after = run.screen.linesFrom("There was an error installing");
  ASSERT_GE(after.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(after.begin(), after.begin() + 5),
      (std::vector<std::string>{"There was an error installing user software in the HC11 EEPROM.",
                                "", "Press [ESC] to retry, any other key to return to editor.", "",
                                "Ready to install user software in HC11 EEPROM."}));
  EXPECT_TRUE(run.screen.shows("Downloading complete. 40 bytes installed."));
}

TEST(Install, AnotherKeyAtTheRetryPromptEndsWithTheEchoStatus) {
  InstallRun run(tormidProfile, 20);
  run.target.dataMask[3] = 0x00;
  run.keys.add("x");  // consumed by the reset wait's discard or the retry prompt
  run.keyAt("Press [ESC] to retry, any other key to return to editor.", "q");
  EXPECT_EQ(run.start(), exitEchoErrors);
  EXPECT_FALSE(run.screen.shows("Press [ESC] to return to editor."));
  EXPECT_FALSE(run.target.isOpen());
}

TEST(Install, SeveralBytesReadAtOnceAreOneDifferingEcho) {
  InstallRun run(kavlenProfile, 20);
  run.target.echoOverride[firstData + 2] = "\x02\x02";
  run.keyAt("Press [ESC] to retry", "n");
  EXPECT_EQ(run.start(), exitEchoErrors);
  const auto row = static_cast<std::size_t>(run.screen.findRow(" F800:  00 01 02 03"));
  EXPECT_EQ(run.screen.cell(row, 15).bg, blue) << "equal first byte, still different";
  // The character column holds both bytes, so it is one longer.
  const std::string line = run.screen.lines()[row];
  EXPECT_EQ(line.substr(58, 4), std::string("\0\x01\x02\x02", 4));
  EXPECT_EQ(run.wire().size(), static_cast<std::size_t>(firstData + 20)) << "no byte repeated";
}

TEST(Install, ByteAfterTheFfIsDrainedOnlyWhenItIsAlreadyThere) {
  {  // already waiting right after the FF: read away, the envoy goes through
    InstallRun run;
    run.target.echoOverride[0] = "\x55";
    EXPECT_EQ(run.start(), exitInstalled);
    EXPECT_FALSE(run.screen.shows("There was an error loading"));
  }
  {  // 50 ms late: the drain has been, so an envoy echo comes with it
    InstallRun run;
    run.target.echoOverride[0] = "\x55";
    run.target.echoDelay[0] = 0.05;
    bool reset = false;  // the operator resets the target after the message
    run.keys.add("", [&] {
      const bool failed = run.screen.findRow("There was an error loading") >= 0;
      if (!reset && failed) run.target.sendAt(run.clock.now + 1, "\x00"s);
      reset = reset || failed;
      return false;
    });
    EXPECT_EQ(run.start(), exitInstalled);
    EXPECT_TRUE(run.screen.shows("There was an error loading"));
  }
}

TEST(Install, StrayByteKeepsTheExchangeOneEchoBehind) {
  InstallRun run(kavlenProfile, 8);
  // A stray byte arrives just before the third data byte's echo and is read
  // alone; every later comparison is with the echo before.
  run.target.echoOverride[firstData + 2] = "\x55";
  run.target.echoDelay[firstData + 3] = 0.0;
  run.keyAt("Press [ESC] to retry", "n");
  // After the stray byte the target's real echoes lag by one.
  run.target.echoOverride[firstData + 3] = std::string("\x02\x03", 2);
  EXPECT_EQ(run.start(), exitEchoErrors);
  EXPECT_TRUE(run.screen.shows(" F800:  00 01 55 02 04 05 06 07")) << run.screen.text();
}

TEST(Install, EchoTimeoutAfterMoreThan29Seconds) {
  InstallRun run(kavlenProfile, 20);
  run.target.silentFrom = firstData + 5;
  run.keyAt("Software handshake timeout - press any key", "x");
  const double before = run.clock.now;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_GT(run.clock.now - before, 29.0);
  EXPECT_EQ(run.screen.lastLines(4),
            (std::vector<std::string>{"", "Software handshake timeout - press any key", "", ""}));
  EXPECT_EQ(run.screen.findRow(" F800:  00 01 02 03 04") + 2,
            run.screen.findRow("Software handshake"))
      << "the first line end finishes the readout row";
  // No colour is set on this path: the normal colours, as the readout left them.
  const auto row = static_cast<std::size_t>(run.screen.findRow("Software handshake"));
  for (int col = 1; col <= 42; ++col) {
    EXPECT_EQ(run.screen.cell(row, col).fg, lightGrey) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).bg, black) << "column " << col;
  }
  EXPECT_FALSE(run.target.isOpen());
}

// One echo wait on a clock that stands still between readings: the wait
// begins at 1000 and its looks come at 1000 + each of `looks` (then every
// 10 ms); the echo arrives at 1000 + `echo`.
TEST(EchoWait, TimeoutIsMoreThan29SecondsOfSilence) {
  struct Case {
    const char* what;
    std::vector<double> looks;
    double echo;
    bool timesOut;
  };
  const std::vector<Case> cases{
      {"exactly 29 s is not yet a timeout", {29.0}, 29.0, false},
      {"after exactly 29 s of silence the wait looks again", {29.0, 29.01}, 29.005, false},
      {"an echo after the limit while the wait watches is too late", {29.0, 29.01}, 29.02, true},
      {"an echo that came while the program could not look is taken", {29.5}, 29.02, false},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.clock.step = 0;
    run.keys.add("x");  // for the timeout's key
    struct JumpWaiter : Waiter {
      FakeClock& clock;
      std::deque<double> stops;
      JumpWaiter(FakeClock& c, const std::vector<double>& looks) : clock(c) {
        for (double t : looks) stops.push_back(1000.0 + t);
      }
      void idle(double, unsigned) override {
        clock.now = stops.empty() ? clock.now + 0.01 : stops.front();
        if (!stops.empty()) stops.pop_front();
      }
      void endIfSignalled() override {}
    } waiter(run.clock, c.looks);
    run.target.signOfLifeAtOpen = false;
    run.target.open(1);
    run.target.writeByte(0xFF);  // the target answers nothing for the FF
    run.target.silentFrom = 1;   // and the echo comes when the test says
    run.target.sendAt(1000.0 + c.echo, "\x5A");
    RunState state(kavlenProfile);
    state.linkStatus = linkOk;
    Platform platform{run.screen, run.keys, run.speaker, run.clock, run.files,
                      run.target, waiter,   "",          true};
    run.clock.now = 1000.0;
    if (c.timesOut) {
      EXPECT_THROW(sendByte(state, platform, 0x5A), ProgramEnd) << c.what;
      EXPECT_TRUE(run.screen.shows("Software handshake timeout - press any key")) << c.what;
    } else {
      EXPECT_NO_THROW(sendByte(state, platform, 0x5A)) << c.what;
      EXPECT_EQ(state.echoText, "\x5A") << c.what;
      EXPECT_EQ(state.linkStatus, linkOk) << c.what;
    }
  }
}

TEST(Install, KeyTypedDuringTheTransferWaitsForTheTimeoutsKeyWait) {
  // The keyboard is not read while bytes are exchanged: a key pressed
  // during the envoy download answers the timeout's prompt at once.
  ProgramRun run;
  run.dir.write("LATEST.S19", srecordFile(20));
  run.dir.write("kavlen.BIN", testEnvoy());
  run.keyAt(modePrompt, "s");
  run.target.silentFrom = firstData + 5;
  run.keys.add("x", [&] { return run.target.opens == 1 && run.target.received().size() > 100; });
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_EQ(run.screen.lastLines(4), (std::vector<std::string>{"", timeoutPrompt, "", ""}));
  EXPECT_TRUE(run.keys.ended());
}

TEST(Install, EchoJustInsideTheTimeoutIsAccepted) {
  InstallRun run(kavlenProfile, 4);
  run.target.echoDelay[firstData + 1] = 28.9;
  EXPECT_EQ(run.start(), exitInstalled);
}

TEST(Install, ReceiveFaultInTheResetWaitCountsAsTheReset) {
  InstallRun run(kavlenProfile, 4);
  run.target.signOfLifeFault = 57;
  EXPECT_EQ(run.start(), exitInstalled);
  const auto lines = run.screen.linesFrom("Press RESET");
  EXPECT_EQ(lines.at(3), " BOOTLOAD START ");
}

TEST(Install, ReceiveFaultInAnEchoWaitRestartsAtTheBanner) {
  InstallRun run(kavlenProfile, 40);
  run.target.faultAt[firstData + 20] = 57;  // the target was reset mid-data
  EXPECT_EQ(run.start(), exitInstalled);
  ASSERT_EQ(run.target.sessions.size(), 1u) << "the port stays open";
  const std::string wire = run.wire();
  // First pass up to the byte that failed, then the whole exchange again.
  const std::string again = wholeExchange(testEnvoy(), 40, srecordData(40));
  ASSERT_EQ(wire.size(), firstData + 21 + again.size());
  EXPECT_EQ(wire.substr(firstData + 21), again);
  EXPECT_TRUE(run.screen.shows("Downloading complete. 40 bytes installed."));
  // The interrupted row keeps its hex part; the banner follows below it, and
  // no second reset prompt appears.
  const auto lines = run.screen.lines();
  const auto cut = static_cast<std::size_t>(run.screen.findFirstRow(" F810:  10 11 12 13"));
  EXPECT_EQ(lines[cut], " F810:  10 11 12 13 ");
  EXPECT_EQ(lines[cut + 1], std::string(16, ' '))
      << "the banner's first line end finished the row, and its first row follows";
  EXPECT_EQ(lines[cut + 2], " BOOTLOAD START ");
  EXPECT_EQ(lines[cut + 5], "Loading the programming system into the HC11... ");
  // The new envoy rows start again at 0000 with an empty character column.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(cut) + 7,
                                     lines.begin() + static_cast<long>(cut) + 23),
            envoyRows());
  EXPECT_EQ(run.screen.findRow("Press RESET"), run.screen.findFirstRow("Press RESET"))
      << "no second reset prompt";
}

TEST(Install, BufferOverflowInAnEchoWaitEndsTheRun) {
  InstallRun run(kavlenProfile, 20);
  run.target.faultAt[100] = 69;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_EQ(run.screen.lastLines(5),
            (std::vector<std::string>{" 0060:  A3 AA B1 ", "Communications buffer overflow", "",
                                      "Press [ESC] to return to editor.", ""}))
      << "the handler's line end finishes the readout row";
  EXPECT_EQ(run.wire().size(), 101u);
}

TEST(Install, FailedEnvoyPhaseWaitsTwoSecondsAndGoesBackToTheResetPrompt) {
  InstallRun run(kavlenProfile, 4);
  run.target.echoOverride[10] = std::string(1, '\0');
  // The first reset shows as a receive fault; the second wait must still
  // wait for the target's own sign of life, 3 s after the failed phase.
  run.target.signOfLifeFault = 57;
  EXPECT_EQ(run.start(), exitInstalled);
  // All 256 envoy bytes went out the first time, then a whole second pass.
  EXPECT_EQ(run.wire(),
            std::string(1, '\xFF') + testEnvoy() + wholeExchange(testEnvoy(), 4, srecordData(4)));
  const auto after = run.screen.linesFrom(" 00F0:  ");
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.begin() + 6),
            (std::vector<std::string>{
                "", "", "There was an error loading the programming system into the HC11.", "",
                "Press RESET button on HC11-based equipment, or [ESC] to return to editor."}));
  // 2 s from the last envoy echo to the message, which follows at once.
  const auto last = static_cast<std::size_t>(run.screen.findFirstRow(" 00F0:  "));
  const double pause = run.screen.rowTime(last + 1) - run.screen.rowTime(last);
  EXPECT_GE(pause, 2.0);
  EXPECT_LT(pause, 2.05);
  EXPECT_LT(run.screen.rowTime(last + 5) - run.screen.rowTime(last + 1), 0.01);
  EXPECT_GT(run.screen.rowTime(last + 6) - run.screen.rowTime(last + 5), 0.9)
      << "the second reset wait lasts until the target's reset";
}

TEST(Install, FailedCommandPhaseGoesBackToTheResetPromptAtOnce) {
  InstallRun run(kavlenProfile, 4);
  run.target.echoOverride[258] = "\x77";
  EXPECT_EQ(run.start(), exitInstalled);
  const auto after = run.screen.linesFrom(std::string(80, '-'));
  EXPECT_EQ(
      std::vector<std::string>(after.begin() + 1, after.begin() + 6),
      (std::vector<std::string>{
          "", "", "There was an error sending commands to the programming system in the HC11.", "",
          "Press RESET button on HC11-based equipment, or [ESC] to return to editor."}));
  const auto dashes = static_cast<std::size_t>(run.screen.findFirstRow(std::string(80, '-')));
  EXPECT_LT(run.screen.rowTime(dashes + 5) - run.screen.rowTime(dashes), 0.01)
      << "no pause before the message and the reset prompt";
}

TEST(Install, EscAtTheResetPromptLeavesWithThePortClosed) {
  ProgramRun run;
  run.dir.write("LATEST.S19", srecordFile(4));
  run.dir.write("kavlen.BIN", testEnvoy());
  run.target.signOfLifeAtOpen = false;
  run.keyAt("Press [ESC] if you do not want to proceed", "s");
  // Other keys are read and discarded; the wait goes on until ESC.
  run.keyAt("Press RESET button", "a");
  run.keyAt("Press RESET button", Key{'\0', '\x3B'});
  run.escAt("Press RESET button");
  EXPECT_EQ(run.start(), exitOperatorLeft);
  EXPECT_TRUE(run.keys.ended()) << "the ESC after the other keys was read";
  EXPECT_EQ(run.screen.lastLines(2),
            (std::vector<std::string>{
                "Press RESET button on HC11-based equipment, or [ESC] to return to editor.", ""}));
  EXPECT_FALSE(run.target.isOpen());
  EXPECT_TRUE(run.target.received().empty());
}

TEST(Install, EscInThePollThatEndsTheResetWaitEndsTheRun) {
  InstallRun run;
  run.target.signOfLifeAtOpen = false;
  // The target's byte and the ESC come in the same poll: the key is polled
  // before the wait's end is tested.
  bool sent = false;
  run.keys.add(Key(1, escKey), [&] {
    if (run.target.opens == 0) return false;
    if (!sent) run.target.sendAt(run.clock.now, std::string(1, '\0'));
    sent = true;
    return true;
  });
  EXPECT_EQ(run.start(), exitOperatorLeft);
  EXPECT_TRUE(run.wire().empty());
  EXPECT_EQ(run.screen.lastLines(2),
            (std::vector<std::string>{
                "Press RESET button on HC11-based equipment, or [ESC] to return to editor.", ""}));
}

TEST(Install, EscStillUndecidedWhenTheTargetAnswersEndsTheRun) {
  InstallRun run;
  run.target.signOfLifeAtOpen = false;
  // A lone ESC typed at about 1005.01 is held by the key decoder for 30 ms;
  // the target's first byte comes inside that time.
  run.keys.add("", [&] {
    if (run.target.opens == 1 && run.clock.now < 1001)
      run.target.sendAt(1005.025, std::string(1, '\0'));
    return false;
  });
  run.keys.addTypedAt(Key(1, escKey), 1005.0);
  EXPECT_EQ(run.start(), exitOperatorLeft);
  EXPECT_TRUE(run.wire().empty()) << "the held ESC must not wait for the next prompt";
  EXPECT_EQ(run.screen.lastLines(2),
            (std::vector<std::string>{
                "Press RESET button on HC11-based equipment, or [ESC] to return to editor.", ""}));
}

TEST(Install, AltWithALetterIsAnExtendedKeyAtEveryPrompt) {
  const std::string mode = "Press [ESC] if you do not want to proceed";
  const std::string exit = "Press [ESC] to return to editor.";
  const std::string retry = "Press [ESC] to retry, any other key to return to editor.";
  auto files = [](ProgramRun& run) {
    run.dir.write("LATEST.S19", srecordFile(20));
    run.dir.write("kavlen.BIN", testEnvoy());
  };
  {  // Alt+P at the mode prompt: soft programming
    ProgramRun run;
    files(run);
    run.typeAt(mode, "\x1bp");
    run.escAt(exit);
    EXPECT_EQ(run.start(), exitInstalled);
    ASSERT_EQ(run.target.opens, 1);
    EXPECT_EQ(run.target.received().at(259), 2);
  }
  {  // Alt+X at the exit prompt does nothing; ESC then ends the run
    ProgramRun run;
    files(run);
    run.keyAt(mode, "s");
    run.typeAt(exit, "\x1bx");
    run.escAt(exit);
    EXPECT_EQ(run.start(), exitInstalled);
    EXPECT_TRUE(run.keys.ended()) << "the ESC after Alt+X was read too";
  }
  {  // Alt+X at the retry prompt is any other key: no retry
    ProgramRun run;
    files(run);
    run.target.dataMask[3] = 0x00;
    run.keyAt(mode, "s");
    run.typeAt(retry, "\x1bx");
    EXPECT_EQ(run.start(), exitEchoErrors);
    EXPECT_EQ(run.target.opens, 1);
  }
}

TEST(Install, IntroductionHighlightsOnlyTheExampleByte) {
  InstallRun run;
  run.keys.add(Key(1, escKey));
  run.start();
  const auto row = static_cast<std::size_t>(run.screen.findRow("and blue like this: "));
  EXPECT_EQ(run.screen.lines()[row], "and blue like this: 8E 00 F7 CC C1 F8 etc.");
  for (int col = 1; col <= 42; ++col) {
    const bool lit = col == 27 || col == 28;
    EXPECT_EQ(run.screen.cell(row, col).bg, lit ? blue : black) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).fg, lit ? brightWhite : lightGrey) << "column " << col;
  }
}

TEST(Install, EscAtTheModePromptEndsAtOnce) {
  InstallRun run;
  run.keys.add(Key(1, escKey));
  EXPECT_EQ(run.start(), exitOperatorLeft);
  EXPECT_EQ(
      run.screen.lastLines(3),
      (std::vector<std::string>{
          "Press [ESC] if you do not want to proceed with the bootloading process.", "", ""}));
  EXPECT_EQ(run.target.opens, 0);
  // The readout introduction, the caution and the mode prompt, whole.
  const auto from = run.screen.findFirstRow("Actual EEPROM readout");
  const auto lines = run.screen.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + from - 1, lines.end()),
            (std::vector<std::string>{
                "",
                "Actual EEPROM readout will be shown below as programming progresses.",
                "",
                "Any bytes that did not program correctly will show highlighted in white",
                "and blue like this: 8E 00 F7 CC C1 F8 etc.",
                "",
                "Please place target system in bootload mode. CAUTION: if target is a secure",
                "HC11, any reset in this mode will erase existing firmware.",
                "",
                "When ready, press \"P\" for permanent hard-programming (takes longer)",
                "Or press any other key to soft-program EEPROM (less EEPROM wear & tear)",
                "",
                "A soft-programmed EEPROM may begin to erase itself eventually.",
                "Chip should be hard-programmed before being put into actual service.",
                "",
                "Press [ESC] if you do not want to proceed with the bootloading process.",
                "",
                "",
            }));
}

struct FailureScreen {
  const char* name;
  std::function<void(ProgramRun&)> setUp;
  std::vector<std::string> tail;
  const TargetProfile* profile = &kavlenProfile;
};

TEST(Install, FailureScreens) {
  const std::vector<FailureScreen> cases{
      {"missing LATEST.S19",
       [](ProgramRun& r) { std::filesystem::remove(r.dir.path() / "LATEST.S19"); },
       {"", "", "Cannot find S-record source file LATEST.S19",
        "Please check to see if it exists and that your spelling is correct.", "",
        "Press [ESC] to return to editor.", ""}},
      {"the directory is gone",
       [](ProgramRun& r) { std::filesystem::remove_all(r.dir.path()); },
       {"", "", "Cannot find path to S-record source file LATEST.S19",
        "Please check to see if it exists and that your spelling is correct.", "",
        "Press [ESC] to return to editor.", ""}},
      {"LATEST.S19 is a directory",
       [](ProgramRun& r) {
         std::filesystem::remove(r.dir.path() / "LATEST.S19");
         std::filesystem::create_directory(r.dir.path() / "LATEST.S19");
       },
       {"", "", "Cannot read file LATEST.S19 due to error #75 reported by DOS.",
        "This is supposed to mean Path/file access error.", "", "Press [ESC] to return to editor.",
        ""}},
      {"missing envoy",
       [](ProgramRun& r) { std::filesystem::remove(r.dir.path() / "kavlen.BIN"); },
       {"", "", "Cannot find binary source file kavlen.BIN",
        "Please check to see if it exists and that your typing is correct.", "",
        "Press [ESC] to return to editor.", ""}},
      {"no such port",
       [](ProgramRun& r) { r.target.openError = 68; },
       {"", "Device unavailable, unable to transmit data to HC11 properly.",
        "DOS cannot locate a port called COM2:, perhaps because of a software or bus",
        "conflict. Rebooting the computer may fix the problem if COM2: actually exists.",
        "COM2 here is /dev/scripted2; set HC11_COM2 to name another device.", "",
        "Press [ESC] to return to editor.", ""}},
      // What the port knows to do about a busy or forbidden device comes
      // after the error line, broken between words where it is long.
      {"port in use",
       [](ProgramRun& r) {
         r.target.openError = 55;
         r.target.openAdvice =
             "COM2 (/dev/ttyS1) is in use by another program (process 42, "
             "lock file /var/lock/LCK..ttyS1): end that program.";
       },
       {"", "File already open, unable to transmit data to HC11 properly.",
        "COM2 (/dev/ttyS1) is in use by another program (process 42, lock file ",
        "/var/lock/LCK..ttyS1): end that program.", "", "Press [ESC] to return to editor.", ""}},
      {"access refused",
       [](ProgramRun& r) {
         r.target.openError = 70;
         r.target.openAdvice = "Join the group dialout.";
       },
       {"", "Permission denied, unable to transmit data to HC11 properly.",
        "Join the group dialout.", "", "Press [ESC] to return to editor.", ""}},
      {"receive fault right after the FF",
       [](ProgramRun& r) { r.target.faultAt[0] = 57; },
       {"", "Device I/O error, unable to transmit data to HC11 properly.", "",
        "Press [ESC] to return to editor.", ""}},
      {"the write of an envoy byte fails",
       [](ProgramRun& r) { r.target.writeFaultAt[5] = 57; },
       {" 0000:  03 0A 11 18 ", "Device I/O error, unable to transmit data to HC11 properly.", "",
        "Press [ESC] to return to editor.", ""}},
      {"tormid's envoy unreadable",
       [](ProgramRun& r) {
         std::filesystem::remove(r.dir.path() / "tormid.BIN");
         std::filesystem::create_directory(r.dir.path() / "tormid.BIN");
       },
       {"", "", "Cannot read file tormid.BIN due to error #75 reported by DOS.",
        "This is supposed to mean Path/file access error.", "", "Press [ESC] to return to editor.",
        ""},
       &tormidProfile},
  };
  for (const auto& c : cases) {
    InstallRun run(*c.profile);
    c.setUp(run);
    EXPECT_EQ(run.start("2"), exitFailure) << c.name;
    EXPECT_EQ(run.screen.lastLines(c.tail.size()), c.tail) << c.name;
    EXPECT_FALSE(run.target.isOpen()) << c.name;
  }
}

TEST(Install, FileHandlerSetsTheNormalColours) {
  // A console left in other colours: the report is in 7 on 0 all the same.
  ProgramRun run;
  run.screen.setColour(yellow, blue);
  run.escAt("Press [ESC] to return to editor.");
  EXPECT_EQ(run.start(), exitFailure);
  const auto row = static_cast<std::size_t>(run.screen.findRow("Cannot find S-record"));
  for (int col = 1; col <= 43; ++col) {
    EXPECT_EQ(run.screen.cell(row, col).fg, lightGrey) << "column " << col;
    EXPECT_EQ(run.screen.cell(row, col).bg, black) << "column " << col;
  }
}

TEST(Install, UnhandledFailureInThePassClosesThePortBeforeItsKey) {
  InstallRun run(kavlenProfile, 0);
  run.dir.write("LATEST.S19", "S105F8000AZZCC\r\nS9\r\n");
  bool openAtKey = true;
  run.keys.add("x", [&] {
    openAtKey = run.target.isOpen();
    return run.showing("Hit any key to return to system");
  });
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_FALSE(openAtKey);
  EXPECT_EQ(run.wire().substr(firstData), std::string("\x0A", 1));
}

TEST(Install, MalformedDataPieceStopsWithItsPlace) {
  InstallRun run(kavlenProfile, 0);
  run.dir.write("LATEST.S19", "S106F8000G1ZZZCC\r\nS9\r\n");
  run.interactive = false;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_TRUE(run.screen.shows("Illegal function call (error 5) in LATEST.S19 line 1:"))
      << run.screen.text();
  // "0G" gives 0 and "1Z" gives 1: reading stops at the first character that
  // is not a digit; "ZZ" has none.
  EXPECT_EQ(run.wire().substr(firstData), std::string("\x00\x01", 2));
}

TEST(Install, OddDataFieldSendsTheCountItAnnounced) {
  InstallRun run(kavlenProfile, 0);
  // Fields of 7 and 3 digits: 3 + 1 whole bytes, the lone digits not sent.
  run.dir.write("LATEST.S19", "S108F8040A0B0C0DE\r\nS104F8007F0C4\r\nS9\r\n");
  // The first record is for F804, so its bytes go in at F800 on, after the
  // placement note; the end's status says so.
  EXPECT_EQ(run.start(), exitInstalledInFileOrder);
  const std::string wire = run.wire();
  EXPECT_EQ(wire.substr(257, 2), std::string("\x00\x04", 2));
  EXPECT_EQ(wire.substr(firstData), std::string("\x0A\x0B\x0C\x7F", 4));
  EXPECT_TRUE(run.screen.shows("Downloading complete. 4 bytes installed."));
}

TEST(Install, KeyboardInputEndingWhileAKeyIsAwaitedEndsTheRun) {
  ProgramRun run;
  run.dir.write("LATEST.S19", srecordFile(4));
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_EQ(run.screen.lastLines(2),
            (std::vector<std::string>{"Keyboard input ended while a key was awaited.", ""}));
}

}  // namespace
}  // namespace hc11::test
