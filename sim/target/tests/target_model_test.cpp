#include "target/target_model.h"

#include <gtest/gtest.h>

#include "model_rig.h"

namespace hc11::sim {
namespace {

using testing::ModelRig;

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < n; ++i)
    data[i] = static_cast<std::uint8_t>((i * 37 + seed) ^ (i >> 8));
  return data;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TargetModel, ResetGivesOneZeroByteAndBytesBeforeItAreIgnored) {
  ModelRig rig(TargetConfig{});
  EXPECT_TRUE(rig.send(0xFF).empty());
  EXPECT_EQ(rig.model.phase(), Phase::awaitingReset);
  EXPECT_TRUE(rig.sink.saw("target not reset"));
  rig.reset();
  EXPECT_EQ(rig.sent, std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(rig.model.phase(), Phase::bootFirstByte);
}

TEST(TargetModel, BootRomTakesFfSilentlyThenEchoesAndStores256Bytes) {
  ModelRig rig(TargetConfig{});
  rig.reset();
  EXPECT_TRUE(rig.send(0xFF).empty());
  const auto image = ModelRig::sampleEnvoy();
  std::vector<std::uint8_t> echoes;
  for (std::size_t i = 0; i < image.size(); ++i) {
    ASSERT_EQ(rig.model.phase(), Phase::bootLoad) << "at byte " << i;
    auto e = rig.send(image[i]);
    echoes.insert(echoes.end(), e.begin(), e.end());
  }
  EXPECT_EQ(echoes, std::vector<std::uint8_t>(image.begin(), image.end()));
  EXPECT_EQ(rig.model.bootRam(), image);
  EXPECT_EQ(rig.model.phase(), Phase::envoyCommand);
  EXPECT_TRUE(rig.sink.saw("boot 256 bytes"));
}

TEST(TargetModel, FirstByteOtherThanFfIsTakenAsTheSpeedByteAndReported) {
  ModelRig rig(TargetConfig{});
  rig.reset();
  EXPECT_TRUE(rig.send(0x3C).empty());
  EXPECT_TRUE(rig.sink.saw("first byte 0x3C is not FF"));
  EXPECT_EQ(rig.send(0x12), std::vector<std::uint8_t>{0x12});
  EXPECT_EQ(rig.model.bootRam()[0], 0x12);
}

struct InstallCase {
  const char* name;
  Variant variant;
  std::uint16_t count;
  std::uint8_t mode;
  unsigned programmed;  // data bytes the envoy takes
  const char* countLine;
};

class InstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallTest, ProgramsMinOfCountAndCapacityThenRuns) {
  const auto& c = GetParam();
  TargetConfig config;
  config.variant = c.variant;
  ModelRig rig(config);
  rig.boot(ModelRig::sampleEnvoy());

  // The host offers more bytes than it should to show where the envoy stops.
  const auto data = pattern(c.programmed + 4, c.count);
  auto echoes = rig.install(c.count, c.mode, data);

  const std::vector<std::uint8_t> command{static_cast<std::uint8_t>(c.count >> 8),
                                          static_cast<std::uint8_t>(c.count & 0xFF), c.mode};
  auto expected = concat({command, {data.begin(), data.begin() + c.programmed}});
  EXPECT_EQ(echoes, expected);
  EXPECT_EQ(rig.model.phase(), Phase::running);
  EXPECT_TRUE(rig.sink.saw(c.countLine)) << rig.sink.all();
  EXPECT_TRUE(rig.sink.saw("data " + std::to_string(c.programmed) + " bytes"));
  EXPECT_TRUE(rig.sink.saw("mode " + std::to_string(c.mode)));

  const auto window = eepromWindow(c.variant);
  const auto& image = rig.model.eeprom().image();
  ASSERT_EQ(image.size(), window.size);
  for (unsigned i = 0; i < window.size; ++i)
    ASSERT_EQ(image[i], i < c.programmed ? data[i] : 0xFF) << "cell " << i;
  ASSERT_EQ(rig.sink.passImages.size(), 1u);
  EXPECT_EQ(rig.sink.passImages[0], image);
  // Without line timing every answer is immediate: the fake clock never
  // had to move.
  EXPECT_EQ(rig.clock, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, InstallTest,
    ::testing::Values(
        InstallCase{"e2_three_bytes_soft", Variant::e2, 3, 2, 3, "count 0x0003 (3)"},
        InstallCase{"e2_full_hard", Variant::e2, 2048, 10, 2048, "count 0x0800 (2048)"},
        InstallCase{"e2_over_capacity", Variant::e2, 0x0801, 2, 2048, "count 0x0801 (2049)"},
        InstallCase{"a1_full", Variant::a1, 512, 2, 512, "count 0x0200 (512)"},
        InstallCase{"a1_over_capacity", Variant::a1, 0x1234, 10, 512, "count 0x1234 (4660)"},
        InstallCase{"a1_high_byte_only", Variant::a1, 0x0100, 2, 256, "count 0x0100 (256)"},
        // 65536 bytes go out as a count of 0 modulo 65536.
        InstallCase{"count_zero", Variant::e2, 0, 2, 0, "count 0x0000 (0)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TargetModel, EachPassErasesBeforeProgrammingSoOldBitsDoNotLinger) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(2, 2, {0x0F, 0xA5});
  rig.boot(ModelRig::sampleEnvoy());
  auto echoes = rig.install(2, 2, {0xF0, 0x5A});
  // Without the byte erase the cells would read F0 & 0F = 00 and 5A & A5 = 00.
  EXPECT_EQ(echoes, (std::vector<std::uint8_t>{0x00, 0x02, 0x02, 0xF0, 0x5A}));
  EXPECT_EQ(rig.model.eeprom().read(0xF800), 0xF0);
  EXPECT_EQ(rig.model.eeprom().read(0xF801), 0x5A);
  EXPECT_EQ(rig.model.dataPasses(), 2u);
}

TEST(TargetModel, RunningTargetEchoesNothingUntilTheNextReset) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(1, 2, {0x42});
  EXPECT_TRUE(rig.send({0x01, 0x02, 0x03}).empty());
  EXPECT_TRUE(rig.sink.saw("running: 0x01 not echoed"));
  rig.reset();
  EXPECT_EQ(rig.sent.back(), 0x00);
  EXPECT_EQ(rig.model.phase(), Phase::bootFirstByte);
}

TEST(TargetModel, ResetDuringDataEndsThePassWithWhatWasProgrammed) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(100, 2, {0x11, 0x22, 0x33});
  EXPECT_TRUE(rig.sink.passImages.empty());
  rig.reset();
  ASSERT_EQ(rig.sink.passImages.size(), 1u);
  EXPECT_EQ(rig.sink.passImages[0][2], 0x33);
  EXPECT_EQ(rig.sink.passImages[0][3], 0xFF);
  EXPECT_TRUE(rig.sink.saw("cut short after 3 of 100 bytes"));
}

TEST(TargetModel, BytesAtAnotherSpeedAreGarbageToTheSci) {
  ModelRig rig(TargetConfig{});
  rig.reset();
  rig.model.setHostBaud(9600);
  EXPECT_TRUE(rig.send(0xFF).empty());
  EXPECT_EQ(rig.model.phase(), Phase::bootFirstByte);
  EXPECT_TRUE(rig.sink.saw("sent at 9600 baud"));
  rig.model.setHostBaud(1200);
  rig.send(0xFF);
  EXPECT_EQ(rig.model.phase(), Phase::bootLoad);
}

struct EnvoyCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::size_t corruptAt;  // 256: send the fitted file unchanged
  const char* verdict;
};

class EnvoyCheckTest : public ::testing::TestWithParam<EnvoyCase> {};

TEST_P(EnvoyCheckTest, ComparesTheBootBytesWithTheFittedFile) {
  const auto& c = GetParam();
  TargetConfig config;
  config.envoy = EnvoyReference{"envoy.bin", fitEnvoy(c.file)};
  ModelRig rig(config);
  BootImage sent = config.envoy->image;
  if (c.corruptAt < sent.size()) sent[c.corruptAt] ^= 0x80;
  rig.boot(sent);
  EXPECT_TRUE(rig.sink.saw(c.verdict)) << rig.sink.all();
}

INSTANTIATE_TEST_SUITE_P(
    Files, EnvoyCheckTest,
    ::testing::Values(
        EnvoyCase{"exact", pattern(256, 1), 256, "envoy matches envoy.bin"},
        EnvoyCase{"short_padded_with_nop", pattern(10, 2), 256, "envoy matches envoy.bin"},
        EnvoyCase{"long_cut", pattern(300, 3), 256, "envoy matches envoy.bin"},
        EnvoyCase{"first_byte", pattern(256, 4), 0, "envoy differs from envoy.bin at byte 0"},
        EnvoyCase{"in_padding", pattern(10, 5), 200, "envoy differs from envoy.bin at byte 200"},
        EnvoyCase{"last_byte", pattern(256, 6), 255, "envoy differs from envoy.bin at byte 255"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EnvoyFit, PadsWithNopAndCutsAt256) {
  auto shortImage = fitEnvoy(std::vector<std::uint8_t>{0xAA, 0xBB});
  EXPECT_EQ(shortImage[0], 0xAA);
  EXPECT_EQ(shortImage[1], 0xBB);
  EXPECT_EQ(shortImage[2], 0x01);
  EXPECT_EQ(shortImage[255], 0x01);
  auto longFile = pattern(400, 9);
  auto longImage = fitEnvoy(longFile);
  EXPECT_TRUE(std::equal(longImage.begin(), longImage.end(), longFile.begin()));
}

TEST(TargetModel, DefectiveCellEchoesWhatItHoldsAndRecoversAfterItsPasses) {
  TargetConfig config;
  config.variant = Variant::a1;
  config.faults.stuck.push_back({0xB601, 0xF0, FaultLimit{1}});
  ModelRig rig(config);
  rig.boot(ModelRig::sampleEnvoy());
  auto first = rig.install(3, 10, {0x12, 0x34, 0x56});
  EXPECT_EQ(first, (std::vector<std::uint8_t>{0x00, 0x03, 0x0A, 0x12, 0x3F, 0x56}));
  EXPECT_TRUE(rig.sink.saw("cell B601 did not take 0x34: reads 0x3F"));
  rig.boot(ModelRig::sampleEnvoy());
  auto second = rig.install(3, 10, {0x12, 0x34, 0x56});
  EXPECT_EQ(second, (std::vector<std::uint8_t>{0x00, 0x03, 0x0A, 0x12, 0x34, 0x56}));
}

TEST(TargetModel, TurnaroundRunsFromTheReleasedEchoToTheNextByte) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(3, 2, {});
  rig.clock += 150;
  rig.send(0x01);
  rig.clock += 40;
  rig.send(0x02);
  ASSERT_EQ(rig.sink.turnarounds.size(), 2u);
  EXPECT_EQ(rig.sink.turnarounds[0], (std::pair<unsigned, Micros>{0, 150}));
  EXPECT_EQ(rig.sink.turnarounds[1], (std::pair<unsigned, Micros>{1, 40}));
  EXPECT_TRUE(rig.sink.saw("turnaround 40 us"));
}

TEST(TargetModel, HostThatDoesNotWaitForEchoesIsReported) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  rig.install(4, 2, {});
  auto echoes = rig.send({0x01, 0x02});
  // Without line timing the target still keeps up, but says so.
  EXPECT_EQ(echoes, (std::vector<std::uint8_t>{0x01, 0x02}));
  EXPECT_TRUE(rig.sink.saw("host sent 0x02 before echo 260 (data byte 0) had gone out"))
      << rig.sink.all();
  // The byte sent ahead has no turnaround.
  EXPECT_EQ(rig.sink.turnarounds.size(), 1u);
}

TEST(TargetModel, NineSixHundredPassIsRefusedSoTheHostFallsBackTo1200) {
  ModelRig rig(TargetConfig{});
  rig.boot(ModelRig::sampleEnvoy());
  EXPECT_EQ(rig.send(0x00), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(rig.send(0x03), std::vector<std::uint8_t>{0x03});
  EXPECT_EQ(rig.send(0x8A), std::vector<std::uint8_t>{0x8A});
  EXPECT_TRUE(
      rig.sink.saw("mode 0x8A asks for the 9600-baud pass: the protocol model does not "
                   "follow it and stays at 1200"))
      << rig.sink.all();
  EXPECT_EQ(rig.model.phase(), Phase::envoyFallBack);
  rig.model.setHostBaud(9600);
  EXPECT_TRUE(rig.send(0x5A).empty()) << "no echo at 9600";
  rig.model.setHostBaud(1200);
  EXPECT_TRUE(rig.send(0x33).empty()) << "anything but the 00 is discarded";
  EXPECT_EQ(rig.send(0x00), std::vector<std::uint8_t>{0x00});
  EXPECT_TRUE(rig.sink.saw("fall-back 00 at 1200: echoed"));
  EXPECT_EQ(rig.model.phase(), Phase::envoyData);
  for (const std::uint8_t b : std::vector<std::uint8_t>{0x11, 0x22, 0x33})
    EXPECT_EQ(rig.send(b), std::vector<std::uint8_t>{b});
  EXPECT_EQ(rig.model.phase(), Phase::running);
  EXPECT_EQ(rig.model.mode(), 0x8A);
  const auto image = rig.model.eepromImage();
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 3),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
}

}  // namespace
}  // namespace hc11::sim
