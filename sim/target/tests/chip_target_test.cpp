// The emulated chip on the line, driven with a fake host clock: our envoy
// runs on it as the installers would download it.
#include "target/chip_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "model_rig.h"

namespace hc11::sim {
namespace {

using testing::RecordingSink;

std::vector<std::uint8_t> envoyFile(Variant v) {
  const std::string path =
      std::string(HC11_ENVOY_IMAGES) + (v == Variant::e2 ? "/kavlen.BIN" : "/tormid.BIN");
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One bit at the SCI's 1200 baud (BAUD = $33): 1664 E cycles at 2 MHz.
constexpr double bitSeconds = 1664 / 2e6;

// A program at F800 that sends "Hi" CR LF, 07 FF, "ok" and stays:
//   start: ldx #$1000 / ldy #msg
//   next:  ldaa 0,y / cmpa #$EE / beq stay
//   wait:  brclr $2E,x,#$80,wait / staa $2F,x / iny / bra next
//   stay:  bra stay
//   msg:   "Hi", 0D, 0A, 07, FF, "ok", EE
const std::vector<std::uint8_t> talker{0xCE, 0x10, 0x00, 0x18, 0xCE, 0xF8, 0x1A, 0x18, 0xA6,
                                       0x00, 0x81, 0xEE, 0x27, 0x0A, 0x1F, 0x2E, 0x80, 0xFC,
                                       0xA7, 0x2F, 0x18, 0x08, 0x20, 0xEF, 0x20, 0xFE, 0x48,
                                       0x69, 0x0D, 0x0A, 0x07, 0xFF, 0x6F, 0x6B, 0xEE};
// BRA *: a program that says nothing.
const std::vector<std::uint8_t> quiet{0x20, 0xFE};

std::vector<std::uint8_t> filler(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return data;
}

// The host's side, with a fake clock that moves a tick at a time while the
// host waits, as hc11sim's event loop would wake.
class ChipRig {
 public:
  explicit ChipRig(ChipTargetConfig config)
      : variant_(config.variant), target(std::move(config), sink, 0) {
    target.setHostAttached(true, clock);
  }

  void runUntil(Micros t) {
    while (clock < t) {
      clock = std::min(t, clock + ChipTarget::tick);
      take();
    }
  }

  // Sends `bytes` in one batch; returns what comes back until `answers`
  // bytes have arrived or `limit` of host time has passed.
  std::vector<std::uint8_t> send(std::vector<std::uint8_t> bytes, std::size_t answers = 1,
                                 Micros limit = 1'000'000) {
    const std::size_t before = sent.size();
    target.receive(bytes, clock);
    take();
    const Micros end = clock + limit;
    while (sent.size() - before < answers && clock < end) {
      clock += ChipTarget::tick;
      take();
    }
    return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()};
  }

  std::optional<std::uint8_t> exchange(std::uint8_t byte) {
    const auto answer = send({byte});
    if (answer.size() != 1) return std::nullopt;
    return answer[0];
  }

  // Reset, the 00 standing for the break, the FF and our envoy, every
  // envoy byte echoed.
  void boot() {
    target.reset(clock, "test");
    const std::size_t before = sent.size();
    runUntil(clock + 5'000);
    ASSERT_EQ(
        std::vector<std::uint8_t>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
        std::vector<std::uint8_t>{0x00});
    EXPECT_TRUE(send({0xFF}, 0, 0).empty());
    const auto envoy = envoyFile(variant_);
    ASSERT_EQ(envoy.size(), 256u);
    for (std::size_t i = 0; i < envoy.size(); ++i)
      ASSERT_EQ(exchange(envoy[i]), envoy[i]) << "boot byte " << i;
  }

  // Count and mode, each echoed, then the data; returns the read-backs.
  std::vector<std::uint8_t> install(const std::vector<std::uint8_t>& data, std::uint8_t mode) {
    const auto n = static_cast<std::uint16_t>(data.size());
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n >> 8)), n >> 8);
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n)), n & 0xFF);
    EXPECT_EQ(exchange(mode), mode);
    chipBeforeData = target.chipSeconds();
    std::vector<std::uint8_t> readBack;
    for (const auto b : data) {
      const auto answer = exchange(b);
      if (!answer) break;
      readBack.push_back(*answer);
    }
    return readBack;
  }

  bool awaitProgram(Micros limit) {
    const Micros end = clock + limit;
    while (!target.programRunning() && clock < end) runUntil(clock + ChipTarget::tick);
    return target.programRunning();
  }

  Variant variant_;
  Micros clock = 0;
  RecordingSink sink;
  ChipTarget target;
  std::vector<std::uint8_t> sent;
  unsigned hangups = 0;
  double chipBeforeData = 0;

 private:
  void take() {
    for (const auto& out : target.takeDue(clock)) {
      if (out.kind == Output::Kind::hangup)
        ++hangups;
      else
        sent.push_back(out.byte);
    }
  }
};

ChipTargetConfig configFor(Variant variant, bool wire = false) {
  ChipTargetConfig config;
  config.variant = variant;
  config.wire = wire;
  config.envoy = EnvoyReference{"ours", fitEnvoy(envoyFile(variant))};
  return config;
}

TEST(ChipTarget, EachResetGivesOneZeroForTheBreakAndOnlyAnAttachedHostGetsIt) {
  RecordingSink sink;
  ChipTarget target(configFor(Variant::e2), sink, 0);
  // Powered up in bootstrap mode, the boot ROM breaks at once; nobody hears it.
  EXPECT_TRUE(target.takeDue(5'000).empty());
  EXPECT_TRUE(sink.saw("break on TxD (no host on the line)"));
  target.setHostAttached(true, 10'000);
  for (const Micros at : {20'000, 40'000}) {
    target.reset(at, "test");
    std::vector<std::uint8_t> got;
    for (Micros t = at; t <= at + 5'000; t += ChipTarget::tick)
      for (const auto& out : target.takeDue(t)) got.push_back(out.byte);
    EXPECT_EQ(got, std::vector<std::uint8_t>{0x00}) << "reset at " << at;
    EXPECT_EQ(target.stateName(), "boot ROM");
  }
  EXPECT_EQ(target.session(), 2u);
}

struct PaceCase {
  const char* name;
  std::uint8_t mode;
};

class ChipTargetPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ChipTargetPace, WithoutWireEveryAnswerIsThereAtOnceYetChipTimeIsExact) {
  const std::uint8_t mode = GetParam().mode;
  ChipRig rig(configFor(Variant::e2));
  rig.boot();
  ASSERT_TRUE(rig.sink.saw("envoy matches ours")) << rig.sink.all();
  auto data = quiet;
  const auto rest = filler(98);
  data.insert(data.end(), rest.begin(), rest.end());

  const Micros hostBefore = rig.clock;
  const auto readBack = rig.install(data, mode);
  EXPECT_EQ(readBack, data);
  EXPECT_EQ(rig.clock, hostBefore) << "the host waited for the chip";
  // Each byte: the data byte up to its stop-bit sample, the whole answer,
  // at most half a millisecond before the host's next byte goes on the
  // line, and in the erased chip one program pulse of `mode` ms for each
  // byte with a 0 bit (nothing needs an erase).
  const double n = static_cast<double>(data.size());
  const auto pulses = static_cast<double>(
      std::count_if(data.begin(), data.end(), [](auto b) { return b != 0xFF; }));
  const double elapsed = rig.target.chipSeconds() - rig.chipBeforeData;
  EXPECT_GT(elapsed, pulses * mode * 1e-3 + n * 19.5 * bitSeconds);
  EXPECT_LT(elapsed, pulses * mode * 1e-3 + n * (20.5 * bitSeconds + 1e-3));

  EXPECT_TRUE(rig.sink.saw("mode " + std::to_string(mode) + " ("));
  EXPECT_TRUE(rig.sink.saw("data pass 1 complete: 100 bytes"));
  EXPECT_EQ(rig.sink.turnarounds.size(), data.size());
  ASSERT_FALSE(rig.sink.passImages.empty());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.sink.passImages.back().begin()));
  // The envoy goes on by itself (the 811E2's default vectors), then starts
  // the program, at the host's own pace.
  ASSERT_TRUE(rig.awaitProgram(2'000'000)) << rig.sink.all();
  EXPECT_EQ(rig.sink.passImages.back(), rig.target.eepromImage());
  EXPECT_EQ(rig.target.eepromImage()[0x7FE], 0xF8) << "default reset vector";
}

INSTANTIATE_TEST_SUITE_P(Modes, ChipTargetPace,
                         ::testing::Values(PaceCase{"soft", 2}, PaceCase{"hard", 10}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ChipTarget, WithWireTheChipKeepsTheHostsTimeAndAnswersWhenTheLineWould) {
  ChipRig rig(configFor(Variant::a1, /*wire=*/true));
  rig.boot();
  const std::vector<std::uint8_t> data{0x20, 0xFE, 0x5A, 0xA5, 0x00, 0xFF};
  EXPECT_EQ(rig.exchange(0x00), 0x00);
  EXPECT_EQ(rig.exchange(static_cast<std::uint8_t>(data.size())), data.size());
  EXPECT_EQ(rig.exchange(2), 2);
  for (const auto b : data) {
    const Micros sentAt = rig.clock;
    ASSERT_EQ(rig.exchange(b), b);
    const double waited = static_cast<double>(rig.clock - sentAt) / 1e6;
    // As on the wire: the byte in, into the erased chip one 2 ms program
    // pulse unless the byte is FF, the answer out; seen within a tick of
    // its stop bit.
    const double work = b == 0xFF ? 0.0 : 2e-3;
    EXPECT_GT(waited, work + 19.5 * bitSeconds) << "data 0x" << std::hex << unsigned{b};
    EXPECT_LT(waited, work + 20.5 * bitSeconds + 1.5e-3) << "data 0x" << std::hex << unsigned{b};
  }
  EXPECT_NEAR(rig.target.chipSeconds(), static_cast<double>(rig.clock) / 1e6, 1e-3);
}

// Count and mode $82 at 1200, then 9600 both ways, the $5A, and the data one
// byte ahead, as the installers' fast pass does it.
struct FastRun {
  std::vector<std::uint8_t> readBack;
  bool synced = false;
};

FastRun fastInstall(ChipRig& rig, const std::vector<std::uint8_t>& data, unsigned hostBaud) {
  const auto n = static_cast<std::uint16_t>(data.size());
  EXPECT_EQ(rig.exchange(static_cast<std::uint8_t>(n >> 8)), n >> 8);
  EXPECT_EQ(rig.exchange(static_cast<std::uint8_t>(n)), n & 0xFF);
  EXPECT_EQ(rig.exchange(0x82), 0x82);
  rig.target.setHostBaud(hostBaud);
  FastRun run;
  const auto echo = rig.send({0x5A}, 1, 1'000'000);
  run.synced = echo == std::vector<std::uint8_t>{0x5A};
  if (!run.synced) {
    rig.target.setHostBaud(1200);
    EXPECT_EQ(rig.exchange(0x00), 0x00) << "the fall-back's echo";
    for (const auto b : data) {
      const auto answer = rig.exchange(b);
      if (!answer) break;
      run.readBack.push_back(*answer);
    }
    return run;
  }
  std::size_t next = std::min<std::size_t>(2, data.size());
  auto got = rig.send({data.begin(), data.begin() + static_cast<std::ptrdiff_t>(next)}, 1);
  while (!got.empty() && run.readBack.size() < data.size()) {
    run.readBack.insert(run.readBack.end(), got.begin(), got.end());
    if (next < data.size())
      got = rig.send({data[next++]}, 1);
    else if (run.readBack.size() < data.size())
      got = rig.send({}, 1);
  }
  return run;
}

TEST(ChipTarget, FastPassRunsAt9600OneByteAheadAndTheLogSaysSo) {
  for (const bool wire : {false, true}) {
    SCOPED_TRACE(wire ? "wire" : "no wire");
    ChipRig rig(configFor(Variant::e2, wire));
    rig.boot();
    auto data = quiet;
    const auto rest = filler(298);
    data.insert(data.end(), rest.begin(), rest.end());
    const Micros start = rig.clock;
    const auto run = fastInstall(rig, data, 9600);
    EXPECT_TRUE(run.synced) << rig.sink.all();
    EXPECT_EQ(run.readBack, data);
    EXPECT_TRUE(rig.sink.saw("mode 130 (soft, 2 ms a cell, the 9600-baud pass asked for)"));
    EXPECT_TRUE(rig.sink.saw("sync answer 0x5A at 9615 baud"));
    EXPECT_TRUE(rig.sink.saw("host byte 0 begins: 0xFF"));
    EXPECT_TRUE(rig.sink.saw("9600 baud: the envoy echoed the 5A at 9600"));
    EXPECT_TRUE(rig.sink.saw("data pass 1: 300 bytes from F800 at 9600 baud"));
    EXPECT_TRUE(rig.sink.saw("data pass 1 complete: 300 bytes at 9600 baud"));
    EXPECT_TRUE(rig.sink.saw("data 299 F92B <- 0x" +
                             [&] {
                               char hex[3];
                               std::snprintf(hex, sizeof hex, "%02X", data[299]);
                               return std::string(hex);
                             }()))
        << "each answer paired with its own byte";
    EXPECT_EQ(rig.sink.count("did not take"), 0) << rig.sink.all();
    EXPECT_EQ(rig.sink.count("garbage"), 0) << rig.sink.all();
    if (wire) {
      // One 2 ms pulse a byte into the erased chip, the line's 1.04 ms a
      // character far shorter: the pass takes the pulses' time, not the
      // 1200-baud exchange's 16.7 ms a byte.
      const double seconds = static_cast<double>(rig.clock - start) / 1e6;
      EXPECT_LT(seconds, 300 * 2.6e-3 + 0.1);
      EXPECT_GT(seconds, 298 * 2e-3);
    }
    ASSERT_TRUE(rig.awaitProgram(2'000'000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.target.eepromImage().begin()));
    // Into the erased chip: a 2 ms program pulse for every byte with a 0
    // bit and for the 42 cells of the default vector list, no erase.
    const auto programs = std::count_if(data.begin(), data.end(), [](auto b) { return b != 0xFF; });
    EXPECT_TRUE(rig.sink.saw("EEPROM pulses since the reset: " + std::to_string(programs + 42) +
                             " program (2.0"))
        << rig.sink.all();
    EXPECT_TRUE(rig.sink.saw("on " + std::to_string(programs + 42) + " cells, 0 erase"));
  }
}

TEST(ChipTarget, StuckCellFaultShowsInTheFastPass) {
  // hc11sim --stuck F805=0F: the cell keeps only its low four bits.
  auto config = configFor(Variant::e2, true);
  config.stuck.push_back(StuckCell{0xF805, 0x0F, FaultLimit{}});
  ChipRig rig(std::move(config));
  rig.boot();
  auto data = quiet;
  const auto rest = filler(30);
  data.insert(data.end(), rest.begin(), rest.end());
  const auto run = fastInstall(rig, data, 9600);
  EXPECT_TRUE(run.synced);
  ASSERT_EQ(run.readBack.size(), data.size());
  for (std::size_t i = 0; i < data.size(); ++i)
    EXPECT_EQ(run.readBack[i], i == 5 ? data[i] | 0xF0 : data[i]) << "answer " << i;
  EXPECT_TRUE(rig.sink.saw("fault: cell F805 keeps only bits 0F in this pass"));
  EXPECT_EQ(rig.sink.count("did not take"), 1) << rig.sink.all();
}

TEST(ChipTarget, HardOverSoftLogsAFullPulseForEveryCellAndNoErase) {
  ChipRig rig(configFor(Variant::a1));
  auto data = quiet;
  const auto rest = filler(100);
  data.insert(data.end(), rest.begin(), rest.end());
  rig.boot();
  ASSERT_EQ(rig.install(data, 2), data);
  ASSERT_TRUE(rig.awaitProgram(1'000'000));
  rig.boot();
  ASSERT_EQ(rig.install(data, 10), data);
  ASSERT_TRUE(rig.awaitProgram(1'000'000));
  const auto programs = std::count_if(data.begin(), data.end(), [](auto b) { return b != 0xFF; });
  EXPECT_TRUE(
      rig.sink.saw("EEPROM pulses since the reset: " + std::to_string(programs) + " program (10.0"))
      << rig.sink.all();
  EXPECT_TRUE(rig.sink.saw("on " + std::to_string(programs) + " cells, 0 erase"));
  EXPECT_TRUE(rig.sink.saw("data pass 2 pulses: " + std::to_string(programs) + " program (10.0"));
  EXPECT_EQ(rig.sink.count(" pulses: "), 2) << "one line for each data pass";
  EXPECT_EQ(rig.sink.count("EEPROM pulses since the reset"), 2) << "one for each program start";
}

TEST(ChipTarget, HostAndChipAtDifferentRatesSeeGarbageAndTheLogSaysSo) {
  // The host never leaves 1200: its $5A reaches the SCI at 9600 as garbage,
  // nothing comes back, and the fall-back's $00 puts both at 1200.
  ChipRig rig(configFor(Variant::a1, true));
  rig.boot();
  const auto data = filler(20);
  const auto run = fastInstall(rig, data, 1200);
  EXPECT_FALSE(run.synced);
  EXPECT_EQ(run.readBack, data);
  EXPECT_TRUE(rig.sink.saw("host byte 0x5A sent at 1200 baud, the SCI listens at 9615: garbage"))
      << rig.sink.all();
  EXPECT_TRUE(rig.sink.saw("fall-back to 1200 baud: the envoy echoed the 00"));
  EXPECT_TRUE(rig.sink.saw("data pass 1: 20 bytes from B600 at 1200 baud"));
  EXPECT_TRUE(rig.sink.saw("data pass 1 complete: 20 bytes at 1200 baud"));
  EXPECT_EQ(rig.sink.count("did not take"), 0) << rig.sink.all();

  // The other way: the chip answers at 9600 to a host back at 1200.
  ChipRig late(configFor(Variant::a1, true));
  late.boot();
  EXPECT_EQ(late.exchange(0x00), 0x00);
  EXPECT_EQ(late.exchange(0x01), 0x01);
  EXPECT_EQ(late.exchange(0x82), 0x82);
  late.target.setHostBaud(9600);
  late.target.receive(std::vector<std::uint8_t>{0x5A}, late.clock);
  late.target.setHostBaud(1200);
  EXPECT_TRUE(late.send({}, 1, 100'000).empty());
  EXPECT_TRUE(late.sink.saw("envoy answer 0x5A went out at 9615.4 baud, the host listens at 1200"))
      << late.sink.all();
}

TEST(ChipTarget, StuckCellShowsInTheEnvoysReadBackUntilItsLimitRunsOut) {
  auto config = configFor(Variant::a1);
  config.stuck.push_back(StuckCell{0xB603, 0x0F, FaultLimit{1}});
  ChipRig rig(std::move(config));
  const std::vector<std::uint8_t> data{0x20, 0xFE, 0x33, 0x40, 0x55};
  rig.boot();
  auto readBack = rig.install(data, 2);
  ASSERT_EQ(readBack.size(), data.size());
  EXPECT_EQ(readBack[3], 0xF0) << "0x40 with its high bits stuck at 1";
  EXPECT_TRUE(rig.sink.saw("cell B603 did not take 0x40: reads 0xF0")) << rig.sink.all();

  rig.boot();
  EXPECT_EQ(rig.install(data, 2), data) << "the second pass is clean";
  EXPECT_EQ(rig.sink.count("did not take"), 1);
  EXPECT_EQ(rig.target.dataPasses(), 2u);
}

TEST(ChipTarget, HangupCutsTheLineAfterTheNthByteForTheFirstSessionOnly) {
  auto config = configFor(Variant::a1);
  config.hangups.push_back(HangupFault{10, FaultLimit{1}});
  ChipRig rig(std::move(config));
  const auto envoy = envoyFile(Variant::a1);
  rig.target.reset(rig.clock, "test");
  rig.runUntil(rig.clock + 5'000);
  rig.send({0xFF}, 0, 0);
  for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(rig.exchange(envoy[i]), envoy[i]);  // bytes 2-9
  EXPECT_TRUE(rig.send({envoy[8]}, 1, 100'000).empty()) << "byte 10 is taken but not echoed";
  EXPECT_EQ(rig.hangups, 1u);
  EXPECT_TRUE(rig.sink.saw("fault: hang-up after 10 bytes received (boot ROM)"));

  // A new host on the new terminal, and the fault has done its turn.
  rig.target.setHostAttached(true, rig.clock);
  rig.boot();
  EXPECT_EQ(rig.install(quiet, 2), quiet);
  EXPECT_EQ(rig.hangups, 1u);
}

TEST(ChipTarget, IdleResetWhileTheBootRomWaitsButNotOnceTheProgramRuns) {
  auto config = configFor(Variant::a1);
  config.idleReset = 200'000;
  ChipRig rig(std::move(config));
  rig.target.reset(rig.clock, "test");
  rig.runUntil(rig.clock + 150'000);
  EXPECT_EQ(rig.sink.count("reset "), 1);
  rig.runUntil(rig.clock + 100'000);
  EXPECT_TRUE(rig.sink.saw("reset 2 (idle 0.2 s in boot ROM)")) << rig.sink.all();
  EXPECT_EQ(rig.sent, (std::vector<std::uint8_t>{0x00, 0x00}));

  rig.boot();
  EXPECT_EQ(rig.install(quiet, 2), quiet);
  ASSERT_TRUE(rig.awaitProgram(200'000));  // 100 ms after the last answer has left
  const int resets = rig.sink.count("reset ");
  rig.runUntil(rig.clock + 1'000'000);
  EXPECT_EQ(rig.sink.count("reset "), resets);
}

TEST(ChipTarget, InstalledProgramsOutputReachesTheHostAndTheLogAsTextOrHex) {
  ChipRig rig(configFor(Variant::e2));
  rig.boot();
  EXPECT_EQ(rig.install(talker, 2), talker);
  const std::size_t before = rig.sent.size();
  ASSERT_TRUE(rig.awaitProgram(1'000'000));
  rig.runUntil(rig.clock + 200'000);
  const std::string said(rig.sent.begin() + static_cast<std::ptrdiff_t>(before), rig.sent.end());
  EXPECT_EQ(said, std::string("Hi\r\n\x07\xFFok"));
  EXPECT_TRUE(rig.sink.saw("program says: Hi")) << rig.sink.all();
  EXPECT_TRUE(rig.sink.saw("program sends (hex): 07 FF")) << rig.sink.all();
  // No line end: written once the program has been quiet for a while.
  EXPECT_TRUE(rig.sink.saw("program says: ok")) << rig.sink.all();
}

TEST(ChipTarget, EnvoyCheckNamesTheFirstByteThatDiffers) {
  auto config = configFor(Variant::a1);
  config.envoy->image[5] ^= 0x40;
  ChipRig rig(std::move(config));
  rig.boot();
  const auto envoy = envoyFile(Variant::a1);
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "envoy differs from ours at byte 5 (expected 0x%02X, got 0x%02X)", envoy[5] ^ 0x40u,
                unsigned{envoy[5]});
  EXPECT_TRUE(rig.sink.saw(expected)) << rig.sink.all();
}

}  // namespace
}  // namespace hc11::sim
