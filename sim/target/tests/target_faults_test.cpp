/*
 * Runs sessions against the target model with planned faults, with line timing at 1200 baud, or
 * with a host that goes quiet, on the rig's fake clock. The fault tests compare whole outputs with
 * that of a clean session. Echoes are numbered from the reset's 00 as echo 0: boot bytes are 1 to
 * 256, count high and low 257 and 258, mode 259, data from 260. Hang-ups count received bytes
 * instead, and as the unechoed FF is byte 1, their numbers run one higher. Timing tests set
 * config.wire; without it echoes take no line time.
 */
#include <gtest/gtest.h>

#include "model_rig.h"
#include "target/target_model.h"

namespace hc11::sim {
namespace {

using testing::ModelRig;

// Runs one whole session (reset, FF, boot, count 2, mode 2, two data bytes)
// and returns everything the target sent, the reset's 00 first.
std::vector<std::uint8_t> session(ModelRig& rig) {
  // rig.sent keeps growing over the rig's whole life, so the slice from here lets a second session
  // on the same rig be compared with a first one.
  const std::size_t before = rig.sent.size();
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(2, 2, {0xC3, 0x3C});
  return {rig.sent.begin() + static_cast<std::ptrdiff_t>(before), rig.sent.end()};
}

std::vector<std::uint8_t> cleanSession() {
  ModelRig rig(TargetConfig{});
  return session(rig);
}

using Edit = std::vector<std::uint8_t> (*)(std::vector<std::uint8_t>);

// Both callbacks are plain function pointers, so the lambdas that fill them cannot capture
// anything; a case has to spell out its echo number in the plan and again in the edit.
struct EchoFaultCase {
  const char* name;
  void (*plan)(FaultPlan&);
  // Turns the clean session's output into the faulty one. Index 0 is the
  // reset's 00, so echo N sits at index N.
  Edit edit;
  const char* logLine;
};

class EchoFaultTest : public ::testing::TestWithParam<EchoFaultCase> {};

TEST_P(EchoFaultTest, ChangesExactlyTheNamedEchoAndIsLogged) {
  const auto& c = GetParam();
  TargetConfig config;
  c.plan(config.faults);
  ModelRig rig(config);
  // Comparing the whole output, not just the faulty echo, also catches a fault that drops or
  // shifts its neighbours.
  EXPECT_EQ(session(rig), c.edit(cleanSession()));
  EXPECT_TRUE(rig.sink.saw(c.logLine)) << rig.sink.all();
}

// Takes the vector by value, so the caller's copy stays as it was. The new byte ends up at index
// at and the former one there moves up; at must not exceed the size.
std::vector<std::uint8_t> insertAt(std::vector<std::uint8_t> v, std::size_t at, std::uint8_t b) {
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), b);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EchoFaultTest,
    ::testing::Values(
        EchoFaultCase{"silent_after_boot_byte_10",
                      [](FaultPlan& p) {
                        p.silentAfter.push_back({10, {}});
                      },
                      [](std::vector<std::uint8_t> v) {
                        // Eleven bytes remain: the reset's 00 at index 0 and echoes 1 to 10.
                        v.resize(11);
                        return v;
                      },
                      "fault: silent after echo 10 (boot byte 9)"},
        EchoFaultCase{"silent_from_reset",
                      [](FaultPlan& p) {
                        // Echo 0 is the reset's own 00, which still goes out; the silence starts
                        // after it.
                        p.silentAfter.push_back({0, {}});
                      },
                      [](std::vector<std::uint8_t> v) {
                        v.resize(1);
                        return v;
                      },
                      "fault: silent from the reset on"},
        EchoFaultCase{"stray_before_count_high",
                      [](FaultPlan& p) {
                        // The stray takes index 257 and pushes the count's high byte to 258.
                        p.strays.push_back({257, 0x55, {}});
                      },
                      [](std::vector<std::uint8_t> v) { return insertAt(v, 257, 0x55); },
                      "fault: stray byte 0x55 before echo 257 (count high)"},
        EchoFaultCase{"double_first_data_echo",
                      [](FaultPlan& p) {
                        p.doubleEchoes.push_back({260, {}});
                      },
                      [](std::vector<std::uint8_t> v) { return insertAt(v, 260, 0xC3); },
                      "fault: echo 260 (data byte 0) sent twice"},
        EchoFaultCase{"echo_of_ff", [](FaultPlan& p) { p.echoFf = FaultLimit{}; },
                      [](std::vector<std::uint8_t> v) { return insertAt(v, 1, 0xFF); },
                      "fault: echoing the first byte 0xFF"},
        EchoFaultCase{"late_mode_echo",
                      [](FaultPlan& p) {
                        // A delay changes neither the bytes nor their order, so the expected
                        // output is the clean one and only the log shows that the fault struck.
                        // The delay itself is measured in LateEchoIsHeldBackByItsDelay.
                        p.lateEchoes.push_back({259, 500'000, {}});
                      },
                      [](std::vector<std::uint8_t> v) { return v; },
                      "fault: echo 259 (mode) late by 500 ms"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TargetFaults, LateEchoIsHeldBackByItsDelay) {
  TargetConfig config;
  config.faults.lateEchoes.push_back({3, 250'000, {}});
  ModelRig rig(config);
  rig.reset();
  rig.send(0xFF);
  rig.send(0x01);
  rig.send(0x02);
  const Micros sentAt = rig.clock;
  // Handed straight to the model, because rig.send moves the clock on until the echo is out, and
  // this test has to stop one microsecond short of it.
  rig.model.receive(std::vector<std::uint8_t>{0x03}, sentAt);
  rig.runUntil(sentAt + 249'999);
  EXPECT_EQ(rig.sent.back(), 0x02);
  rig.runUntil(sentAt + 250'000);
  EXPECT_EQ(rig.sent.back(), 0x03);
}

TEST(TargetFaults, SessionLimitedFaultSparesTheRetry) {
  TargetConfig config;
  config.faults.strays.push_back({5, 0xE0, FaultLimit{1}});
  config.faults.silentAfter.push_back({300, FaultLimit{1}});
  ModelRig rig(config);
  // A session ends at echo 261, so the stray before echo 5 is what makes the first one differ. The
  // limit of one session is then used up, and the second must match the clean output byte for
  // byte.
  EXPECT_NE(session(rig), cleanSession());
  EXPECT_EQ(session(rig), cleanSession());
  EXPECT_EQ(rig.model.session(), 2u);
}

TEST(TargetFaults, HangupCutsTheLineAfterTheNthByteAndWaitsForAReset) {
  TargetConfig config;
  // FF is byte 1, boot bytes 2-257, count 258-259, mode 260, data from 261.
  config.faults.hangups.push_back({262, FaultLimit{1}});
  ModelRig rig(config);
  rig.boot(ModelRig::sampleEnvoy());
  auto echoes = rig.install(4, 2, {0x10, 0x20, 0x30});
  // Three command echoes and one data echo. Byte 262 is the second data byte, 0x20, whose echo is
  // lost with the line, and 0x30 arrives too late to be answered.
  EXPECT_EQ(echoes, (std::vector<std::uint8_t>{0x00, 0x04, 0x02, 0x10}));
  EXPECT_EQ(rig.hangups, 1u);
  EXPECT_EQ(rig.model.phase(), Phase::awaitingReset);
  // The byte that triggered it was taken in before the line went.
  EXPECT_EQ(rig.model.eeprom().read(0xF801), 0x20);
  // The pass hands over its image even though the hang-up ended it after two of the four bytes.
  EXPECT_EQ(rig.sink.passImages.size(), 1u);
  EXPECT_TRUE(rig.sink.saw("fault: hang-up after 262 bytes received (envoy, data)"));
  EXPECT_EQ(session(rig), cleanSession());
}

// Line timing at 1200 baud: a byte takes 8333 us to arrive, then the
// envoy works (cell programming for data), then the echo takes 8333 us.
struct WireCase {
  const char* name;
  std::uint8_t mode;
  Micros dataEcho;  // from sending a data byte to its echo being complete
};

class WireTimingTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTimingTest, EchoArrivesAfterReceiveWorkAndTransmit) {
  const auto& c = GetParam();
  TargetConfig config;
  config.wire = true;
  ModelRig rig(config);
  rig.reset();
  rig.send(0xFF);
  // The FF has no echo to wait for. Without this step the boot byte would queue behind it, and the
  // time measured from t0 would include the FF's own byte time.
  rig.runUntil(rig.clock + byteTime1200);  // the FF has shifted in
  Micros t0 = rig.clock;
  rig.send(0x11);
  EXPECT_EQ(rig.clock - t0, 2 * byteTime1200) << "boot byte";
  for (int i = 1; i < 256; ++i) rig.send(0x01);
  // Sends the command without data, which leaves the envoy waiting for the one byte that is timed
  // next.
  rig.install(1, c.mode, {});
  t0 = rig.clock;
  auto echo = rig.send(0x5A);
  EXPECT_EQ(echo, std::vector<std::uint8_t>{0x5A});
  EXPECT_EQ(rig.clock - t0, c.dataEcho);
}

// Two byte times are about 16.7 ms, so the data echo is complete after about 18.7 ms with soft
// programming and 26.7 ms with hard.
INSTANTIATE_TEST_SUITE_P(Modes, WireTimingTest,
                         ::testing::Values(WireCase{"soft", 2, 2 * byteTime1200 + 2000},
                                           WireCase{"hard", 10, 2 * byteTime1200 + 10000}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WireTiming, NothingIsReleasedBeforeItsTime) {
  TargetConfig config;
  config.wire = true;
  ModelRig rig(config);
  rig.reset();
  rig.send(0xFF);
  rig.runUntil(rig.clock + byteTime1200);
  const Micros t0 = rig.clock;
  rig.model.receive(std::vector<std::uint8_t>{0x77}, t0);
  rig.runUntil(t0 + 2 * byteTime1200 - 1);
  // The FF was taken silently, so one microsecond before the echo is due the last byte sent is
  // still the reset's 00.
  EXPECT_EQ(rig.sent.back(), 0x00);
  rig.runUntil(t0 + 2 * byteTime1200);
  EXPECT_EQ(rig.sent.back(), 0x77);
}

TEST(WireTiming, HostRunningAheadOverrunsTheSci) {
  TargetConfig config;
  config.wire = true;
  ModelRig rig(config);
  rig.boot(ModelRig::sampleEnvoy());
  // Mode 10 programs for 10 ms a cell, longer than a byte takes to arrive. A1 is in at about 8.3
  // ms, programmed until 18.3 and echoed until 26.7; A2 is in at 16.7 and still unread when A3 is
  // complete at 25.0.
  rig.install(10, 10, {});
  // Five data bytes written at once. The first is read as soon as it is
  // in; the second waits in the data register; the third finishes
  // shifting in while the second still waits, and is lost.
  rig.model.receive(std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, rig.clock);
  rig.settle();
  EXPECT_TRUE(rig.sink.saw("overrun: 0xA3 lost")) << rig.sink.all();
  EXPECT_EQ(rig.model.eeprom().read(0xF800), 0xA1);
  EXPECT_EQ(rig.model.eeprom().read(0xF801), 0xA2);
  EXPECT_NE(rig.model.eeprom().read(0xF802), 0xA3);
  EXPECT_TRUE(rig.sink.saw("host sent 0xA2 before echo 260 (data byte 0) had gone out"));
}

TEST(WireTiming, FullInstallTakesTheLineTime) {
  TargetConfig config;
  config.wire = true;
  config.variant = Variant::a1;
  ModelRig rig(config);
  rig.reset();
  const Micros start = rig.clock;
  rig.send(0xFF);
  for (int i = 0; i < 256; ++i) rig.send(0x01);
  rig.install(512, 10, std::vector<std::uint8_t>(512, 0x00));
  // FF in, 256 + 3 echoed bytes, 512 echoed data bytes with 10 ms each.
  const Micros expected =
      byteTime1200 + (256 + 3) * 2 * byteTime1200 + 512 * (2 * byteTime1200 + 10'000);
  // This comes to about 18 s, several times the idle limit of 3 s, so the test also relies on
  // traffic holding off the idle reset.
  EXPECT_EQ(rig.clock - start, expected);
}

struct IdleCase {
  const char* name;
  int stage;  // 0: waiting for FF, 1: mid boot, 2: command, 3: data, 4: running
  bool resets;
};

class IdleResetTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleResetTest, ResetsOnlyWhileTheTargetWaitsForTheHost) {
  const auto& c = GetParam();
  ModelRig rig(TargetConfig{});
  rig.reset();
  // The stages build on each other: a case runs the steps of the lower stages first. The loop
  // below starts at 1 because one boot byte has already gone out here.
  if (c.stage >= 1) rig.send({0xFF, 0x01});
  if (c.stage >= 2)
    for (int i = 1; i < 256; ++i) rig.send(0x01);
  if (c.stage >= 3) rig.install(2, 2, {});
  // Two bytes satisfy the count of 2, so the envoy finishes and the target runs, a state in which
  // a quiet host is normal and must not cause a reset.
  if (c.stage >= 4) rig.send({0x01, 0x02});
  const Micros quietFrom = rig.clock;
  rig.runUntil(quietFrom + 3'000'000 - 1);
  EXPECT_EQ(rig.model.session(), 1u);
  rig.runUntil(quietFrom + 3'000'000);
  EXPECT_EQ(rig.model.session(), c.resets ? 2u : 1u);
  if (c.resets) {
    EXPECT_EQ(rig.sent.back(), 0x00);
    EXPECT_TRUE(rig.sink.saw("reset 2 (idle 3.0 s"));
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, IdleResetTest,
                         ::testing::Values(IdleCase{"waiting_for_ff", 0, true},
                                           IdleCase{"mid_boot", 1, true},
                                           IdleCase{"command", 2, true}, IdleCase{"data", 3, true},
                                           IdleCase{"running", 4, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(IdleReset, WaitsForAHostAndCanBeTurnedOff) {
  {
    ModelRig rig(TargetConfig{});
    rig.reset();
    rig.model.setHostAttached(false, rig.clock);
    // More than three idle limits pass with no host attached, and the session number must not
    // move.
    rig.runUntil(10'000'000);
    EXPECT_EQ(rig.model.session(), 1u);
    // Idle time counts from the host's arrival.
    rig.model.setHostAttached(true, rig.clock);
    rig.runUntil(rig.clock + 2'999'999);
    EXPECT_EQ(rig.model.session(), 1u);
    rig.runUntil(rig.clock + 1);
    EXPECT_EQ(rig.model.session(), 2u);
  }
  {
    TargetConfig config;
    config.idleReset = 0;
    ModelRig rig(config);
    rig.reset();
    // An idle limit of 0 means none, so after the reset nothing is left to wait for.
    EXPECT_FALSE(rig.model.nextDeadline());
  }
}

TEST(IdleReset, RepeatsWhileTheHostStaysQuiet) {
  ModelRig rig(TargetConfig{});
  rig.reset();
  rig.runUntil(9'000'000);
  // The rig's own reset is session 1, and idle resets follow at 3, 6 and 9 s. The one due exactly
  // at the end of the run counts, and each sends a single 00.
  EXPECT_EQ(rig.model.session(), 4u);
  EXPECT_EQ(rig.sent, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace hc11::sim
