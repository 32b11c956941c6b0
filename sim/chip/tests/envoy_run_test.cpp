// Our envoys on the emulated chip with the CPU core: the boot ROM loads
// them, the test plays the PC.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "chip/emulated_target.h"
#include "chip/registers.h"

namespace hc11::chip {
namespace {

std::vector<std::uint8_t> envoyImage(Variant variant) {
  const std::string path =
      std::string(HC11_ENVOY_IMAGES) + (variant == Variant::e2 ? "/kavlen.BIN" : "/tormid.BIN");
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A program that announces itself: sets up the SCI for 1200 baud (the boot
// ROM has, but a reset in single-chip mode has not), sends 'K' and stays.
const std::vector<std::uint8_t> sayK{
    0x86, 0x33,        // LDAA #$33
    0xB7, 0x10, 0x2B,  // STAA BAUD
    0x86, 0x0C,        // LDAA #$0C
    0xB7, 0x10, 0x2D,  // STAA SCCR2: TE, RE
    0xB6, 0x10, 0x2E,  // LDAA SCSR
    0x2A, 0xFB,        // BPL back: wait for TDRE
    0x86, 0x4B,        // LDAA #'K'
    0xB7, 0x10, 0x2F,  // STAA SCDR
    0x20, 0xFE,        // BRA *
};

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245U + 12345U;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

// The PC's side of the line, waiting for every answer before it sends the
// next byte. Waits run in simulated time only, each with a generous limit.
class Host {
 public:
  explicit Host(EmulatedTarget& target) : target_(target) {}

  std::optional<SentByte> awaitByte(double limitSeconds = 1.0) {
    const double end = target_.now() + limitSeconds;
    while (received_.empty() && target_.now() < end) {
      target_.runUntil(target_.now() + 0.0005);
      for (const SentByte& sent : target_.takeSent()) received_.push_back(sent);
    }
    if (received_.empty()) return std::nullopt;
    const SentByte first = received_.front();
    received_.pop_front();
    return first;
  }
  std::optional<std::uint8_t> exchange(std::uint8_t value) {
    target_.hostSends(value, target_.now());
    const auto answer = awaitByte();
    if (!answer) return std::nullopt;
    return answer->value;
  }
  // FF and the envoy through the boot ROM, every byte echoed.
  void bootload(const std::vector<std::uint8_t>& envoy) {
    target_.runUntil(target_.now() + 0.05);
    target_.hostSends(0xFF, target_.now());
    target_.runUntil(target_.now() + 0.01);
    ASSERT_EQ(envoy.size(), 256U);
    for (std::size_t i = 0; i < envoy.size(); ++i)
      ASSERT_EQ(exchange(envoy[i]), envoy[i]) << "envoy byte " << i;
  }
  // Count, mode and data as the installers send them; returns the read-backs.
  std::vector<std::uint8_t> install(const std::vector<std::uint8_t>& data, std::uint8_t mode,
                                    std::optional<std::uint16_t> count = std::nullopt) {
    const std::uint16_t n = count.value_or(static_cast<std::uint16_t>(data.size()));
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n >> 8)), n >> 8);
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n)), n & 0xFF);
    EXPECT_EQ(exchange(mode), mode);
    std::vector<std::uint8_t> readBack;
    for (const std::uint8_t b : data) {
      const auto answer = exchange(b);
      if (!answer) break;
      readBack.push_back(*answer);
    }
    return readBack;
  }
  bool awaitInstalledProgram(double limitSeconds) {
    const double end = target_.now() + limitSeconds;
    while (!target_.installedProgramRunning() && target_.now() < end)
      target_.runUntil(target_.now() + 0.001);
    return target_.installedProgramRunning();
  }

 private:
  EmulatedTarget& target_;
  std::deque<SentByte> received_;
};

std::vector<std::uint8_t> window(EmulatedTarget& target) {
  return {target.eepromWindow().begin(), target.eepromWindow().end()};
}

std::vector<std::uint8_t> defaultVectorList() {
  std::vector<std::uint8_t> list;
  for (unsigned k = 0; k < 20; ++k) {
    const unsigned slot = 0x00C4 + 3 * k;
    list.push_back(static_cast<std::uint8_t>(slot >> 8));
    list.push_back(static_cast<std::uint8_t>(slot));
  }
  list.push_back(0xF8);
  list.push_back(0x00);
  return list;
}

struct InstallCase {
  const char* name;
  Variant variant;
  std::uint8_t mode;
  std::size_t size;
};

class EnvoyInstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(EnvoyInstallTest, WindowHoldsTheDataAndEveryReadBackMatches) {
  const InstallCase& c = GetParam();
  EmulatedTarget target{c.variant};
  Host host{target};
  for (std::size_t i = 0; i < traits(c.variant).eepromSize; ++i) {
    target.presetEeprom(static_cast<std::uint16_t>(target.windowStart() + i),
                        static_cast<std::uint8_t>(i));
  }
  host.bootload(envoyImage(c.variant));
  const auto data = noise(c.size, 7U + c.mode);
  const double start = target.now();
  const auto readBack = host.install(data, c.mode);
  EXPECT_EQ(readBack, data);
  // Each byte costs its two pulses of `mode` ms, the data byte up to its stop
  // bit sample (9.5 bits) and the whole read-back character, at 1200 baud.
  const double bit = 1664 / eClockHz;
  const double perByte = (target.now() - start) / static_cast<double>(data.size());
  EXPECT_GT(perByte, 2 * c.mode * 1e-3 + 19.5 * bit);
  EXPECT_LT(perByte, 2 * c.mode * 1e-3 + 20.5 * bit + 1e-3);

  ASSERT_TRUE(host.awaitInstalledProgram(2.0));
  const auto cells = window(target);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin()));
  for (std::size_t i = data.size(); i < cells.size() && i < 0x7D6; ++i) {
    ASSERT_EQ(cells[i], static_cast<std::uint8_t>(i)) << "cell beyond the data changed: " << i;
  }
  EXPECT_EQ(target.chip().read(0x103B), 0x00) << "PPROG left clear";
  if (c.variant == Variant::e2) {
    EXPECT_EQ(target.chip().read(0x1035), 0x1F) << "BPROT restored";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvoyInstallTest,
                         ::testing::Values(InstallCase{"e2soft", Variant::e2, 2, 300},
                                           InstallCase{"e2hard", Variant::e2, 10, 120},
                                           InstallCase{"a1soft", Variant::a1, 2, 512},
                                           InstallCase{"a1hard", Variant::a1, 10, 100}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(EnvoyTest, FullE2WindowKeepsTheProgramsOwnVectors) {
  EmulatedTarget target{Variant::e2};
  Host host{target};
  host.bootload(envoyImage(Variant::e2));
  auto data = noise(2048, 99);
  std::copy(sayK.begin(), sayK.end(), data.begin());
  data[0x7FE] = 0xF8;  // reset vector: F800
  data[0x7FF] = 0x00;
  EXPECT_EQ(host.install(data, 2), data);
  ASSERT_TRUE(host.awaitInstalledProgram(2.0));
  EXPECT_EQ(window(target), data);
}

TEST(EnvoyTest, ShortE2ProgramGetsTheDefaultVectorListAndStarts) {
  EmulatedTarget target{Variant::e2};
  Host host{target};
  // Vectors of an earlier installation: the new program must not inherit them.
  for (std::uint16_t a = 0xFFD6; a != 0; ++a) target.presetEeprom(a, 0x12);
  host.bootload(envoyImage(Variant::e2));
  EXPECT_EQ(host.install(sayK, 2), sayK);
  ASSERT_TRUE(host.awaitInstalledProgram(3.0));
  const auto cells = window(target);
  const std::vector<std::uint8_t> vectors(cells.begin() + 0x7D6, cells.end());
  EXPECT_EQ(vectors, defaultVectorList());

  const auto hello = host.awaitByte(0.1);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->value, 'K');
  EXPECT_EQ(hello->origin, Origin::installedProgram);

  // And the list does its job: a reset in single-chip mode starts the program.
  EmulatedTarget board{Variant::e2, TargetOptions{Mode::singleChip, {}, 1200.0}};
  for (std::size_t i = 0; i < cells.size(); ++i)
    board.presetEeprom(static_cast<std::uint16_t>(0xF800 + i), cells[i]);
  board.reset();
  Host watcher{board};
  const auto again = watcher.awaitByte(0.1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value, 'K');
}

TEST(EnvoyTest, DataEndingJustBeforeTheVectorsStillGetsTheList) {
  EmulatedTarget target{Variant::e2};
  Host host{target};
  host.bootload(envoyImage(Variant::e2));
  auto data = noise(0x7D6, 5);  // F800-FFD5
  std::copy(sayK.begin(), sayK.end(), data.begin());
  EXPECT_EQ(host.install(data, 2), data);
  ASSERT_TRUE(host.awaitInstalledProgram(3.0));
  const auto cells = window(target);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(cells.begin() + 0x7D6, cells.end()), defaultVectorList());
}

TEST(EnvoyTest, DataReachingTheVectorAreaGetsNoList) {
  EmulatedTarget target{Variant::e2};
  Host host{target};
  host.bootload(envoyImage(Variant::e2));
  auto data = noise(0x7D7, 6);  // one byte into FFD6
  std::copy(sayK.begin(), sayK.end(), data.begin());
  EXPECT_EQ(host.install(data, 2), data);
  ASSERT_TRUE(host.awaitInstalledProgram(2.0));
  const auto cells = window(target);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin()));
  EXPECT_EQ(cells[0x7D7], 0xFF) << "left erased, not given a default";
}

TEST(EnvoyTest, A1GetsNoVectorList) {
  EmulatedTarget target{Variant::a1};
  Host host{target};
  host.bootload(envoyImage(Variant::a1));
  std::vector<std::uint8_t> data(sayK);
  data.resize(40, 0x01);
  EXPECT_EQ(host.install(data, 10), data);
  ASSERT_TRUE(host.awaitInstalledProgram(1.0));
  const auto cells = window(target);
  EXPECT_TRUE(
      std::all_of(cells.begin() + 40, cells.end(), [](std::uint8_t b) { return b == 0xFF; }));
  const auto hello = host.awaitByte(0.1);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->value, 'K');
}

TEST(EnvoyTest, StuckCellShowsInTheReadBack) {
  for (const Variant variant : {Variant::e2, Variant::a1}) {
    SCOPED_TRACE(traits(variant).part);
    EmulatedTarget target{variant};
    Host host{target};
    target.setStuckMask(static_cast<std::uint16_t>(target.windowStart() + 3), 0x81);
    host.bootload(envoyImage(variant));
    const std::vector<std::uint8_t> data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    const auto readBack = host.install(data, 2);
    ASSERT_EQ(readBack.size(), data.size());
    EXPECT_EQ(readBack[3], 0x40 | 0x81) << "stuck bits stay set";
    for (const std::size_t i : {0U, 1U, 2U, 4U, 5U}) EXPECT_EQ(readBack[i], data[i]);
  }
}

TEST(EnvoyTest, CountBeyondTheEepromAsksOnlyForWhatFits) {
  EmulatedTarget target{Variant::a1};
  Host host{target};
  host.bootload(envoyImage(Variant::a1));
  std::vector<std::uint8_t> data(sayK);
  data.resize(512, 0x01);
  EXPECT_EQ(host.install(data, 2, std::uint16_t{600}), data);
  EXPECT_TRUE(host.awaitInstalledProgram(0.2)) << "started without waiting for the other 88";
}

TEST(EnvoyTest, ProgramSpeaksOnlyWellAfterTheLastAnswer) {
  // A program that sends at once must not have its first byte arrive with
  // the last answer: a USB adapter would hand the PC both in one packet.
  for (const Variant variant : {Variant::e2, Variant::a1}) {
    SCOPED_TRACE(traits(variant).part);
    EmulatedTarget target{variant};
    Host host{target};
    host.bootload(envoyImage(variant));
    // The whole window on the E2, so that no vector list comes in between.
    std::vector<std::uint8_t> data(sayK);
    data.resize(variant == Variant::e2 ? 2048 : 30, 0x01);
    const std::uint8_t last = data.back();
    const std::vector<std::uint8_t> allButLast(data.begin(), data.end() - 1);
    ASSERT_EQ(host.install(allButLast, 2, static_cast<std::uint16_t>(data.size())), allButLast);
    target.hostSends(last, target.now());
    const auto answer = host.awaitByte();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, last);
    const auto first = host.awaitByte(1.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->origin, Origin::installedProgram);
    EXPECT_EQ(first->value, 'K');
    EXPECT_GE(first->atSeconds - answer->atSeconds, 0.100);
    EXPECT_LT(first->atSeconds - answer->atSeconds, 0.120) << "and not much later either";
  }
}

TEST(EnvoyTest, EmptyInstallationStillStartsTheWindow) {
  EmulatedTarget target{Variant::a1};
  Host host{target};
  for (std::size_t i = 0; i < sayK.size(); ++i)
    target.presetEeprom(static_cast<std::uint16_t>(0xB600 + i), sayK[i]);
  host.bootload(envoyImage(Variant::a1));
  EXPECT_TRUE(host.install({}, 2).empty());
  ASSERT_TRUE(host.awaitInstalledProgram(0.2));
  const auto hello = host.awaitByte(0.1);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->value, 'K');
}

}  // namespace
}  // namespace hc11::chip
