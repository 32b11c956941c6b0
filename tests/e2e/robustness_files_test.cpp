// kavlen against files of gigabytes: Ctrl-C ends the run while one is read,
// and what the program holds of a file stays small whatever its size. The
// big files are sparse or written on the fly, so the suite stays fast; the
// memory is the program's peak resident size (VmHWM in /proc).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/e2e_rig.h"

namespace hc11::e2e::robust {
namespace {

namespace fs = std::filesystem;

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"), or -1.
long statusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Bytes the process has read so far (rchar in /proc/PID/io), or -1.
long long bytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

void makeSparse(const std::string& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  fs::resize_file(path, size);
}

// The scan of a 64 GB LATEST.S19 of holes takes minutes: every NUL is read
// and dropped. SIGINT ends it at once, as in any wait.
TEST(RobustFiles, CtrlCEndsTheScanOfAHugeFile) {
  Rig b;
  makeSparse(b.sim.file("LATEST.S19"), std::uintmax_t{64} << 30);
  b.start();
  ASSERT_TRUE(eventually([&] { return b.program() > 0 && bytesRead(b.program()) > (64 << 20); }))
      << "the program did not start reading\n"
      << b.session->dump();
  ASSERT_EQ(::kill(b.program(), SIGINT), 0);
  EXPECT_EQ(b.finish(10), 130) << b.session->dump();
  EXPECT_EQ(b.lastLines(1), (std::vector<std::string>{"Stopped by SIGINT."})) << b.session->dump();
  EXPECT_EQ(b.session->dump().find("File size"), std::string::npos);
}

// ESC, and P a moment later, typed while the scan reads a file of a
// gigabyte (its records around a hole of NULs, which the reading drops):
// each keeps the time it came at, so the mode prompt reads ESC and ends the
// run, where the two read together would be Alt+P, soft programming.
TEST(RobustFiles, EscAndPTypedApartDuringALongScanAreEscAtTheModePrompt) {
  Rig b;
  const std::string path = b.sim.file("LATEST.S19");
  const std::string records = test::srecords(b.data, b.base());
  const auto last = records.rfind("S9");
  ASSERT_NE(last, std::string::npos);
  const std::uintmax_t hole = std::uintmax_t{1} << 30;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << records.substr(0, last);
  }
  fs::resize_file(path, last + hole);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << records.substr(last);
  }
  auto& s = b.start();
  long long at = 0;
  ASSERT_TRUE(eventually([&] {
    return b.program() > 0 && (at = bytesRead(b.program())) > (64 << 20);
  })) << b.session->dump();
  s.sendKeys("\x1b");
  // P once the scan has read another 128 MB: well over 30 ms later.
  ASSERT_TRUE(eventually([&] { return bytesRead(b.program()) > at + (128 << 20); }));
  ASSERT_FALSE(b.session->screen().contains("File size")) << "the scan ended before the P";
  s.sendKeys("p");
  ASSERT_TRUE(b.shows(modePrompt, 60));
  EXPECT_EQ(b.finish(10), 3) << b.session->dump();
  EXPECT_FALSE(b.logHas("host opened the port")) << b.sim.log();
}

// Neither a file that is one line of 128 MB (saved with LF line ends) nor an
// envoy of 2 GB is held: before, the first took its size twice over and the
// second all of it.
TEST(RobustFiles, PeakMemoryDoesNotGrowWithTheFiles) {
  constexpr long limitKilobytes = 48 << 10;
  {
    Rig b;
    const std::string record = "S113F800000102030405060708090A0B0C0D0E0F64\n";
    std::ofstream out(b.sim.file("LATEST.S19"), std::ios::binary | std::ios::trunc);
    std::string block;
    for (int i = 0; i < 1000; ++i) block += record;
    for (std::size_t written = 0; written < (std::size_t{128} << 20); written += block.size())
      out << block;
    out << "S9030000FC\n";
    out.close();
    b.start();
    ASSERT_TRUE(b.shows("Hit any key to return to system")) << b.session->dump();
    EXPECT_TRUE(b.shows("its lines end in LF"));
    const long peak = statusKilobytes(b.program(), "VmHWM");
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, limitKilobytes) << "kB at the peak, after the scan of a line of 128 MB";
    b.session->sendKeys("x");
    EXPECT_EQ(b.finish(), 1);
  }
  {
    Rig b;
    makeSparse(b.sim.file("kavlen.BIN"), std::uintmax_t{2} << 30);
    b.start();
    ASSERT_TRUE(b.shows(modePrompt));
    b.session->sendKeys("s");
    ASSERT_TRUE(b.shows("Downloading complete. 40 bytes installed."));
    ASSERT_TRUE(b.shows(exitPrompt));
    const long peak = statusKilobytes(b.program(), "VmHWM");
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, limitKilobytes) << "kB at the peak, after an envoy of 2 GB";
    b.session->sendKeys("\x1b");
    EXPECT_EQ(b.finish(), 0);
  }
}

}  // namespace
}  // namespace hc11::e2e::robust
