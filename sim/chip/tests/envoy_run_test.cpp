// Our envoys on the emulated chip with the CPU core: the boot ROM loads
// them, the test plays the PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The installed program of most tests: BRA * at windowStart, so that the
// state the envoy leaves can be read while it runs.
constexpr std::uint8_t spinHigh = 0x20, spinLow = 0xFE;

std::vector<std::uint8_t> spinningProgram(std::size_t size, std::uint32_t seed) {
  auto data = noise(size, seed);
  if (size >= 2) {
    data[0] = spinHigh;
    data[1] = spinLow;
  }
  return data;
}

// What the envoy's rules ask of a cell given `byte`: an erase only where a
// bit must rise; then soft mode a program pulse only where the cell
// differs, hard mode a full one wherever the byte has a 0 bit.
struct CellWork {
  int erases = 0;
  int programs = 0;
  bool operator==(const CellWork&) const = default;
};

CellWork expectedWork(std::uint8_t before, std::uint8_t byte, std::uint8_t mode) {
  const bool erase = (before & byte) != byte;
  const std::uint8_t afterErase = erase ? 0xFF : before;
  const bool program = (mode & 0x08) != 0 ? byte != 0xFF : afterErase != byte;
  return {erase ? 1 : 0, program ? 1 : 0};
}

std::vector<std::uint8_t> defaultVectorList();

// Checks every pulse the envoy gave: per cell the erases and programs the
// rules ask for and no others, each pulse `mode` ms long (and no longer
// than its loop's overhead), no row or bulk erase, and nothing outside the
// data but the E2's default vector list when the data stops short of it.
// Returns the number of pulses.
std::size_t checkPulses(const std::vector<EepromPulse>& pulses,
                        const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& data, std::uint8_t mode, Variant variant) {
  const std::uint16_t start = variant == Variant::e2 ? 0xF800 : 0xB600;
  std::vector<std::optional<std::uint8_t>> given(before.size());
  for (std::size_t i = 0; i < data.size() && i < given.size(); ++i) given[i] = data[i];
  if (variant == Variant::e2 && data.size() <= 0x7D6) {
    const auto list = defaultVectorList();
    for (std::size_t k = 0; k < list.size(); ++k) given[0x7D6 + k] = list[k];
  }
  std::vector<CellWork> done(before.size());
  for (const EepromPulse& p : pulses) {
    EXPECT_TRUE(p.kind == EepromPulse::Kind::program || p.kind == EepromPulse::Kind::byteErase)
        << "a row or bulk erase at " << std::hex << p.address;
    EXPECT_GE(p.length, Cycles{2000} * (mode & 0x7F)) << "pulse at " << std::hex << p.address;
    EXPECT_LT(p.length, Cycles{2000} * (mode & 0x7F) + 100) << "pulse at " << std::hex << p.address;
    const std::size_t at = p.address - start;
    if (at >= done.size()) {
      ADD_FAILURE() << "pulse outside the window at " << std::hex << p.address;
      continue;
    }
    (p.erases() ? done[at].erases : done[at].programs)++;
  }
  int reported = 0;
  for (std::size_t i = 0; i < done.size() && reported < 5; ++i) {
    const CellWork want = given[i] ? expectedWork(before[i], *given[i], mode) : CellWork{};
    if (done[i] == want) continue;
    ++reported;
    ADD_FAILURE() << "cell " << std::hex << start + i << " held " << unsigned{before[i]}
                  << (given[i] ? " given " + std::to_string(*given[i]) : std::string(" not given"))
                  << std::dec << ": " << done[i].erases << " erases, " << done[i].programs
                  << " programs; the rules ask " << want.erases << " and " << want.programs;
  }
  return pulses.size();
}

// What envoy/README.md promises the installed program: SP 00FF, X 1000,
// the SCI at 1200 baud, PPROG clear, BPROT $1F on the E2, RTI in every
// jump slot 00C4-00FF.
void checkStartState(EmulatedTarget& target, Variant variant) {
  Chip& chip = target.chip();
  EXPECT_EQ(target.cpu().registers().sp, 0x00FF);
  EXPECT_EQ(target.cpu().registers().x, 0x1000);
  EXPECT_EQ(chip.read(0x102B), 0x33) << "BAUD: 1200";
  EXPECT_DOUBLE_EQ(chip.sci().baudRate(), eClockHz / 1664);
  EXPECT_EQ(chip.read(0x102D) & 0x0C, 0x0C) << "TE and RE on";
  EXPECT_EQ(chip.read(0x103B), 0x00) << "PPROG clear";
  if (variant == Variant::e2) {
    EXPECT_EQ(chip.read(0x1035), 0x1F) << "BPROT set";
  }
  for (std::uint16_t a = 0x00C4; a <= 0x00FF; ++a)
    ASSERT_EQ(chip.read(a), 0x3B) << "slot byte " << std::hex << a;
}

// The PC's side of the line, waiting for every answer before it sends the
// next byte. Waits run in simulated time only, each with a generous limit.
class Host {
 public:
  explicit Host(EmulatedTarget& target) : target_(target) {}

  // The host's UART rate, both ways. A byte the chip sent at another rate
  // is garbage to it.
  void setBaud(double baud) {
    target_.setHostBaud(baud);
    baud_ = baud;
  }
  bool clean(const SentByte& b) const { return std::abs(b.baud - baud_) <= 0.04 * baud_; }
  void drain() {
    target_.runUntil(target_.now());
    for (const SentByte& sent : target_.takeSent()) received_.push_back(sent);
    received_.clear();
  }

  std::optional<SentByte> awaitByte(double limitSeconds = 1.0) {
    const double end = target_.now() + limitSeconds;
    while (received_.empty() && target_.now() < end) {
      target_.runUntil(target_.now() + step_);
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
    EXPECT_TRUE(clean(*answer)) << "answer sent at " << answer->baud << " baud";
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
    return dataPass(data);
  }
  // One byte at a time, each after the previous answer.
  std::vector<std::uint8_t> dataPass(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> readBack;
    for (const std::uint8_t b : data) {
      const auto answer = exchange(b);
      if (!answer) break;
      readBack.push_back(*answer);
    }
    return readBack;
  }

  // What goes wrong around the change to 9600.
  enum class Sync {
    clean,       // the $5A and its echo pass
    wrongByte,   // the $5A arrives as another clean byte
    lineAt1200,  // the host's UART stays at 1200 (an adapter that ignores the rate)
    lost,        // the $5A never reaches the chip (or the host's port kept
                 // 1200 and it sent none)
    echoLost,    // the chip's echo never reaches the host
    early,       // the $5A begins before the mode's echo has quite left: a UART
                 // reports a byte at its stop bit's middle, and a host may be quick
  };
  struct FastInstall {
    std::vector<std::uint8_t> readBack;
    double rate = 0;  // the data pass ran at
    double dataStart = 0, lastAnswer = 0;
  };
  // Asks for the 9600-baud pass and falls back to 1200 as the PC does:
  // no echo or a wrong one within 1 s, then $00 at 1200 and its echo.
  // Fast, it keeps one byte ahead: at most two unanswered.
  FastInstall installFast(const std::vector<std::uint8_t>& data, std::uint8_t mode,
                          Sync sync = Sync::clean) {
    const auto n = static_cast<std::uint16_t>(data.size());
    const auto fastMode = static_cast<std::uint8_t>(mode | 0x80);
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n >> 8)), n >> 8);
    EXPECT_EQ(exchange(static_cast<std::uint8_t>(n)), n & 0xFF);
    if (sync == Sync::early) {
      // The echo's stop bit ends 19 bits and a few cycles after the mode
      // byte's start bit: go at 18.8.
      const double sentAt = target_.now();
      target_.hostSends(fastMode, sentAt);
      target_.runUntil(sentAt + 18.8 * 1664 / eClockHz);
    } else {
      EXPECT_EQ(exchange(fastMode), fastMode);
      // As the PC does: a millisecond after the echo, so that the change
      // of rate is behind both ends.
      target_.runUntil(target_.now() + 1e-3);
    }
    if (sync == Sync::lineAt1200)
      baud_ = 9600;  // so the host believes
    else
      setBaud(9600);
    const double syncAt = target_.now();
    if (sync != Sync::lost) target_.hostSends(sync == Sync::wrongByte ? 0x66 : 0x5A, target_.now());
    const auto echo = awaitByte(1.0);
    const bool fast = echo && clean(*echo) && echo->value == 0x5A && sync != Sync::echoLost;
    FastInstall result;
    if (!fast) {
      target_.runUntil(syncAt + 1.0);
      setBaud(1200);
      drain();
      EXPECT_EQ(exchange(0x00), 0x00) << "the fall-back's echo";
      result.rate = 1200;
      result.dataStart = target_.now();
      result.readBack = dataPass(data);
      result.lastAnswer = target_.now();
      return result;
    }
    result.rate = 9600;
    result.dataStart = target_.now();
    std::size_t sent = 0;
    const auto sendNext = [&] {
      if (sent < data.size()) target_.hostSends(data[sent++], target_.now());
    };
    sendNext();
    sendNext();
    for (std::size_t i = 0; i < data.size(); ++i) {
      const auto answer = awaitByte(1.0);
      if (!answer) break;
      EXPECT_TRUE(clean(*answer)) << "answer " << i << " at " << answer->baud << " baud";
      result.readBack.push_back(answer->value);
      result.lastAnswer = answer->atSeconds;
      sendNext();
    }
    return result;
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
  double baud_ = 1200;
  double step_ = 0.0005;  // how often the host looks at its line

 public:
  // A host that looks more often answers sooner.
  void setPollStep(double seconds) { step_ = seconds; }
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
  bool erased = false;  // else cell i holds i before
};

class EnvoyInstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(EnvoyInstallTest, WindowHoldsTheDataAndEveryReadBackMatches) {
  const InstallCase& c = GetParam();
  EmulatedTarget target{c.variant};
  Host host{target};
  for (std::size_t i = 0; i < traits(c.variant).eepromSize && !c.erased; ++i) {
    target.presetEeprom(static_cast<std::uint16_t>(target.windowStart() + i),
                        static_cast<std::uint8_t>(i));
  }
  const auto before = window(target);
  host.bootload(envoyImage(c.variant));
  const auto data = spinningProgram(c.size, 7U + c.mode);
  target.recordEepromPulses(true);
  const double start = target.now();
  const auto readBack = host.install(data, c.mode);
  EXPECT_EQ(readBack, data);
  const double elapsed = target.now() - start;

  ASSERT_TRUE(host.awaitInstalledProgram(2.0));
  const auto pulses = target.takeEepromPulses();
  const std::size_t dataPulses = static_cast<std::size_t>(
      std::count_if(pulses.begin(), pulses.end(), [&](const EepromPulse& p) {
        return static_cast<std::size_t>(p.address - target.windowStart()) < data.size();
      }));
  checkPulses(pulses, before, data, c.mode, c.variant);
  // Each byte costs the data byte up to its stop bit sample (9.5 bits),
  // the whole read-back character at 1200 baud, and its pulses of `mode` ms.
  const double bit = 1664 / eClockHz;
  const double n = static_cast<double>(data.size());
  const double work = static_cast<double>(dataPulses) * c.mode * 1e-3;
  EXPECT_GT(elapsed, work + n * 19.5 * bit);
  EXPECT_LT(elapsed, work + n * (20.5 * bit + 1e-3));

  const auto cells = window(target);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin()));
  for (std::size_t i = data.size(); i < cells.size() && i < 0x7D6; ++i) {
    ASSERT_EQ(cells[i], before[i]) << "cell beyond the data changed: " << i;
  }
  if (c.erased) {
    EXPECT_TRUE(std::none_of(pulses.begin(), pulses.end(), [](const EepromPulse& p) {
      return p.erases();
    })) << "an erased chip needs no erase";
  }
  checkStartState(target, c.variant);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EnvoyInstallTest,
    ::testing::Values(InstallCase{"e2soft", Variant::e2, 2, 300},
                      InstallCase{"e2hard", Variant::e2, 10, 120},
                      InstallCase{"a1soft", Variant::a1, 2, 512},
                      InstallCase{"a1hard", Variant::a1, 10, 100},
                      InstallCase{"e2hard_full_erased", Variant::e2, 10, 2048, true},
                      InstallCase{"e2soft_short_erased", Variant::e2, 2, 200, true},
                      InstallCase{"a1hard_full_erased", Variant::a1, 10, 512, true}),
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

// The 9600-baud pass, and the falls back to 1200 around it.
struct FastCase {
  const char* name;
  Variant variant;
  std::uint8_t mode;
  std::size_t size;
  bool programmed;  // another program in the EEPROM before, else erased
  Host::Sync sync;
  double rate;  // the data pass runs at
};

class EnvoyFastTest : public ::testing::TestWithParam<FastCase> {};

TEST_P(EnvoyFastTest, DumpEqualsTheFileWithThePulsesTheRulesAsk) {
  const FastCase& c = GetParam();
  EmulatedTarget target{c.variant};
  Host host{target};
  if (c.programmed) {
    const auto other = noise(traits(c.variant).eepromSize, 1234);
    for (std::size_t i = 0; i < other.size(); ++i)
      target.presetEeprom(static_cast<std::uint16_t>(target.windowStart() + i), other[i]);
  }
  const auto before = window(target);
  host.bootload(envoyImage(c.variant));
  const auto data = spinningProgram(c.size, 40U + c.mode);
  target.recordEepromPulses(true);
  const auto result = host.installFast(data, c.mode, c.sync);
  EXPECT_EQ(result.rate, c.rate);
  EXPECT_EQ(result.readBack, data);
  ASSERT_TRUE(host.awaitInstalledProgram(3.0));
  const auto pulses = target.takeEepromPulses();
  checkPulses(pulses, before, data, c.mode, c.variant);
  if (!c.programmed) {
    EXPECT_TRUE(std::none_of(pulses.begin(), pulses.end(), [](const EepromPulse& p) {
      return p.erases();
    })) << "an erased chip needs no erase";
  }

  const auto cells = window(target);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin()));
  const bool list = c.variant == Variant::e2 && c.size <= 0x7D6;
  if (list) {
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin() + 0x7D6, cells.end()), defaultVectorList());
  }
  for (std::size_t i = data.size(); i < cells.size() && !(list && i >= 0x7D6); ++i)
    ASSERT_EQ(cells[i], before[i]) << "cell beyond the data changed: " << i;
  checkStartState(target, c.variant);
}

using Sync = Host::Sync;
INSTANTIATE_TEST_SUITE_P(
    Passes, EnvoyFastTest,
    ::testing::Values(
        FastCase{"e2soft_full_erased", Variant::e2, 2, 2048, false, Sync::clean, 9600},
        FastCase{"e2hard_full_erased", Variant::e2, 10, 2048, false, Sync::clean, 9600},
        FastCase{"e2soft_full_programmed", Variant::e2, 2, 2048, true, Sync::clean, 9600},
        FastCase{"e2soft_short_programmed", Variant::e2, 2, 300, true, Sync::clean, 9600},
        FastCase{"e2hard_short_programmed", Variant::e2, 10, 300, true, Sync::clean, 9600},
        FastCase{"e2hard_short_erased", Variant::e2, 10, 40, false, Sync::clean, 9600},
        FastCase{"a1soft_full_erased", Variant::a1, 2, 512, false, Sync::clean, 9600},
        FastCase{"a1hard_full_programmed", Variant::a1, 10, 512, true, Sync::clean, 9600},
        FastCase{"a1soft_short_programmed", Variant::a1, 2, 100, true, Sync::clean, 9600},
        // The sync byte arrives as another clean byte: the envoy waits for the $00.
        FastCase{"e2soft_wrong_sync", Variant::e2, 2, 200, true, Sync::wrongByte, 1200},
        FastCase{"a1hard_wrong_sync", Variant::a1, 10, 60, false, Sync::wrongByte, 1200},
        // The host's line never left 1200: a framing error, then more of the $5A.
        FastCase{"e2hard_line_at_1200", Variant::e2, 10, 100, true, Sync::lineAt1200, 1200},
        FastCase{"a1soft_line_at_1200", Variant::a1, 2, 100, false, Sync::lineAt1200, 1200},
        // Nothing arrives at 9600; the $00 at 1200 comes with a framing error.
        FastCase{"e2soft_sync_lost", Variant::e2, 2, 100, true, Sync::lost, 1200},
        FastCase{"a1hard_sync_lost", Variant::a1, 10, 60, false, Sync::lost, 1200},
        // A quick host: its $5A meets the change of rate and is spoilt; the
        // envoy must not take that for the host's $00.
        FastCase{"e2soft_early_sync", Variant::e2, 2, 100, true, Sync::early, 1200},
        FastCase{"a1hard_early_sync", Variant::a1, 10, 100, false, Sync::early, 1200},
        // The host missed the echo: its $00 is the first byte of the fast pass.
        FastCase{"e2soft_echo_lost", Variant::e2, 2, 100, true, Sync::echoLost, 1200},
        FastCase{"a1hard_echo_lost", Variant::a1, 10, 50, true, Sync::echoLost, 1200}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EnvoyFastTest, EmptyFileStartsTheWindowAfterTheSync) {
  for (const Variant variant : {Variant::e2, Variant::a1}) {
    SCOPED_TRACE(traits(variant).part);
    EmulatedTarget target{variant};
    Host host{target};
    for (std::size_t i = 0; i < sayK.size(); ++i)
      target.presetEeprom(static_cast<std::uint16_t>(target.windowStart() + i), sayK[i]);
    host.bootload(envoyImage(variant));
    const auto result = host.installFast({}, 2);
    EXPECT_EQ(result.rate, 9600);
    ASSERT_TRUE(host.awaitInstalledProgram(0.5));
    host.setBaud(1200);
    const auto hello = host.awaitByte(0.1);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(host.clean(*hello)) << "the program's SCI at 1200";
    EXPECT_EQ(hello->value, 'K');
  }
}

TEST(EnvoyFastTest, StuckCellShowsInTheReadBackAndThePassGoesOn) {
  for (const Variant variant : {Variant::e2, Variant::a1}) {
    SCOPED_TRACE(traits(variant).part);
    EmulatedTarget target{variant};
    Host host{target};
    target.setStuckMask(static_cast<std::uint16_t>(target.windowStart() + 5), 0x81);
    host.bootload(envoyImage(variant));
    const auto data = spinningProgram(64, 3);
    const auto result = host.installFast(data, 2);
    EXPECT_EQ(result.rate, 9600);
    ASSERT_EQ(result.readBack.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i)
      EXPECT_EQ(result.readBack[i], i == 5 ? data[i] | 0x81 : data[i]) << "answer " << i;
  }
}

// A hard install over the same file soft-installed before: every cell whose
// byte has a 0 bit gets its full 10 ms pulse, none is erased; soft again
// touches nothing at all.
TEST(EnvoyFastTest, HardOverSoftGivesEveryCellItsFullPulse) {
  for (const Variant variant : {Variant::e2, Variant::a1}) {
    SCOPED_TRACE(traits(variant).part);
    EmulatedTarget target{variant};
    Host host{target};
    auto data = spinningProgram(traits(variant).eepromSize == 2048 ? 1500 : 400, 77);
    for (std::size_t i = 2; i < data.size(); i += 9) data[i] = 0xFF;
    host.bootload(envoyImage(variant));
    ASSERT_EQ(host.installFast(data, 2).readBack, data);
    ASSERT_TRUE(host.awaitInstalledProgram(3.0));

    for (const std::uint8_t mode : {std::uint8_t{10}, std::uint8_t{2}}) {
      SCOPED_TRACE(mode);
      target.reset();
      target.recordEepromPulses(true);
      host.setBaud(1200);
      host.bootload(envoyImage(variant));
      const auto result = host.installFast(data, mode);
      EXPECT_EQ(result.rate, 9600);
      EXPECT_EQ(result.readBack, data);
      ASSERT_TRUE(host.awaitInstalledProgram(3.0));
      const auto pulses = target.takeEepromPulses();
      std::vector<int> programs(data.size());
      for (const EepromPulse& p : pulses) {
        EXPECT_FALSE(p.erases()) << "erase at " << std::hex << p.address;
        const std::size_t at = p.address - target.windowStart();
        if (at < data.size()) {
          ++programs[at];
          EXPECT_GE(p.length, Cycles{20000}) << "a full 10 ms pulse at " << std::hex << p.address;
        }
      }
      for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(programs[i], mode == 10 && data[i] != 0xFF ? 1 : 0) << "cell " << i;
      if (mode == 2) {
        EXPECT_TRUE(pulses.empty()) << "nothing to do, vector list included";
      }
    }
  }
}

TEST(EnvoyFastTest, CellsWhoseBitsOnlyFallAreNotErased) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "9600" : "1200");
    EmulatedTarget target{Variant::e2};
    Host host{target};
    const auto data = spinningProgram(0x7D6, 11);
    const auto extra = noise(data.size(), 12);
    std::vector<std::uint8_t> before(window(target));
    for (std::size_t i = 0; i < data.size(); ++i) {
      before[i] = static_cast<std::uint8_t>(data[i] | extra[i]);
      target.presetEeprom(static_cast<std::uint16_t>(0xF800 + i), before[i]);
    }
    host.bootload(envoyImage(Variant::e2));
    target.recordEepromPulses(true);
    const auto readBack = fast ? host.installFast(data, 2).readBack : host.install(data, 2);
    EXPECT_EQ(readBack, data);
    ASSERT_TRUE(host.awaitInstalledProgram(3.0));
    const auto pulses = target.takeEepromPulses();
    EXPECT_TRUE(std::none_of(pulses.begin(), pulses.end(),
                             [](const EepromPulse& p) { return p.erases(); }));
    checkPulses(pulses, before, data, 2, Variant::e2);
  }
}

// The emulated time of whole installations, from the opening FF to the
// last answer, for the figures the fast pass is judged by.
TEST(EnvoyFastTest, WholeInstallationTimes) {
  struct Case {
    Variant variant;
    std::uint8_t mode;
    std::size_t size;
    double limit;  // seconds, FF to the last answer
  };
  for (const Case& c : {Case{Variant::e2, 2, 2048, 10.0}, Case{Variant::e2, 10, 2048, 27.0},
                        Case{Variant::a1, 2, 512, 10.0}, Case{Variant::a1, 10, 512, 10.0}}) {
    EmulatedTarget target{c.variant};
    Host host{target};
    host.setPollStep(20e-6);
    const auto data = spinningProgram(c.size, 5);
    target.runUntil(0.05);
    const double opening = target.now() + 0.05;  // bootload sends the FF after 50 ms
    host.bootload(envoyImage(c.variant));
    const auto result = host.installFast(data, c.mode);
    EXPECT_EQ(result.readBack, data);
    const double whole = result.lastAnswer - opening;
    const double pass = result.lastAnswer - result.dataStart;
    std::printf(
        "[ figures  ] %s %s %zu bytes at 9600: FF to last answer %.2f s, data pass %.2f s\n",
        std::string(traits(c.variant).part).c_str(), c.mode == 2 ? "soft" : "hard", c.size, whole,
        pass);
    EXPECT_LT(whole, c.limit);
    // The pass cannot beat the line: one answer character per byte at 9615 baud.
    EXPECT_GT(pass, static_cast<double>(c.size) * 10 * 208 / eClockHz);

    // And the same at 1200 baud, one byte at a time, for comparison.
    EmulatedTarget slow{c.variant};
    Host slowHost{slow};
    slowHost.setPollStep(20e-6);
    slow.runUntil(0.05);
    slowHost.bootload(envoyImage(c.variant));
    EXPECT_EQ(slowHost.install(data, c.mode), data);
    const double slowWhole = slow.now() - opening;
    std::printf("[ figures  ] %s %s %zu bytes at 1200: FF to last answer %.2f s\n",
                std::string(traits(c.variant).part).c_str(), c.mode == 2 ? "soft" : "hard", c.size,
                slowWhole);
    EXPECT_GT(slowWhole, whole);
  }
}

}  // namespace
}  // namespace hc11::chip
