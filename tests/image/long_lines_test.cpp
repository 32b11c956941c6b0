// Lines longer than anything the program needs of them: a file without
// carriage returns is one line of any length. The scan counts such a line
// without holding it, and the count, the failure and its report are those
// of the whole line.
#include <gtest/gtest.h>

#include "control/driver.h"
#include "image/source_scan.h"
#include "support/generated_files.h"
#include "support/process_memory.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// One S1 record of `bytes` data bytes from the window's start, byte i being
// i mod 256, and its checksum (not checked by anyone).
std::string longRecord(int bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string line = "S1FFF800";
  for (int i = 0; i < bytes; ++i) {
    line += hex[(i >> 4) & 15];
    line += hex[i & 15];
  }
  return line + "00";
}

TEST(LongLines, CountAndSendAsIfTheLineWereHeldWhole) {
  for (const TargetProfile* p : {&kavlenProfile, &tormidProfile}) {
    // Longer than the part of a line that is held, for either program.
    ASSERT_GT(5000u, lineKeep(*p) / 2);
    ProgramRun run(*p);
    std::string record = longRecord(5000);
    record[record.size() - 1] = 'F';  // an odd field: its lone last digit adds nothing
    record += 'F';
    run.dir.write("LATEST.S19",
                  record + "\r\nS9" + std::string(9000, 'x') + "\r\n");  // a long terminating line
    run.dir.write(std::string(p->envoyFileName), "");
    run.keyAt("Press [ESC] if you do not want to proceed", "s");
    run.escAt("Press [ESC] to return to editor.");
    // The record is for F800: tormid puts its bytes at B600 on, after the
    // size report's placement note, and ends with the status that says so.
    EXPECT_EQ(run.start(), p == &tormidProfile ? exitInstalledInFileOrder : exitInstalled)
        << p->envoyFileName << "\n"
        << run.screen.text();
    EXPECT_TRUE(run.screen.shows("File size: 1388 bytes hex (5000 bytes decimal)"))
        << p->envoyFileName;
    const auto& got = run.target.received();
    ASSERT_GT(got.size(), 260u);
    EXPECT_EQ(std::string(got.begin() + 260, got.end()), srecordData(p->capacity))
        << p->envoyFileName;
  }
}

TEST(LongLines, FailuresAreReportedAsForAShortLine) {
  struct Case {
    const char* name;
    std::string file;
    std::string report;
  };
  const std::vector<Case> cases{
      // The first LF lies far past the part of the line that is held.
      {"LF-only line ends", "S1" + std::string(6000, 'A') + "\nS9030000FC\n",
       "Input past end of file (error 62) in LATEST.S19 after line 1: the file ended before a line "
       "whose second character is \"9\" (an S9 record); its lines end in LF alone"},
      {"no line end at all", std::string(6000, 'A'),
       "Input past end of file (error 62) in LATEST.S19 after line 1: the file ended before a line "
       "whose second character is \"9\" (an S9 record)"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.dir.write("LATEST.S19", c.file);
    run.interactive = false;
    EXPECT_EQ(run.start(), exitFailure) << c.name;
    EXPECT_TRUE(run.screen.shows(c.report)) << c.name << "\n" << run.screen.text();
    if (std::string(c.name) != "LF-only line ends") {
      EXPECT_FALSE(run.screen.shows("LF alone")) << c.name;
    }
  }
}

// 64 MB saved with LF line ends, made up as it is read: records of 42
// characters and an LF, up to an S9 record and an LF at the end; with
// `crBeforeS9`, a CR LF ends all but that record instead, so the file reads
// as one long line and the S9.
constexpr std::int64_t size = 64 << 20;
int lineFeedFile(std::int64_t i, bool crBeforeS9) {
  const std::string end = crBeforeS9 ? "\r\nS9030000FC\n" : "\nS9030000FC\n";
  const std::int64_t tail = size - static_cast<std::int64_t>(end.size());
  if (i >= tail) return end[static_cast<std::size_t>(i - tail)];
  return i % 43 == 42 ? '\n' : "S113F800000102030405060708090A0B0C0D0E0F64"[i % 43];
}

TEST(LongLines, ALineIsCountedNotHeld) {
  SourceTextFile file(
      std::make_unique<GeneratedBytes>(size, [](std::int64_t i) { return lineFeedFile(i, true); }));
  const LineHead head = file.readLineHead(16, LineRest::counted);
  EXPECT_EQ(head.text, "S113F80000010203");
  EXPECT_EQ(head.length, size - 13);
  EXPECT_TRUE(head.lineFeed);
  EXPECT_TRUE(head.complete);
  // A lone LF stays in the line.
  EXPECT_EQ(file.readLineHead(16, LineRest::counted).text, "S9030000FC\n");

  // Or the rest is left, and the next read passes over it.
  file.rewind();
  const LineHead left = file.readLineHead(16, LineRest::left);
  EXPECT_EQ(left.text, "S113F80000010203");
  EXPECT_FALSE(left.complete);
  const LineHead last = file.readLineHead(16, LineRest::left);
  EXPECT_EQ(last.text, "S9030000FC\n");
  EXPECT_TRUE(last.complete);
  EXPECT_EQ(file.lineNumber(), 2);
}

// One S1 record of 32 M data bytes from F800, byte i being i mod 256, and
// an S9: 64 MB, made up as they are read.
int oneLongRecord(std::int64_t i) {
  static const char* hex = "0123456789ABCDEF";
  constexpr std::int64_t fieldEnd = size - 16;
  if (i < 8) return "S1FFF800"[i];
  if (i >= fieldEnd) return "00\r\nS9030000FC\r\n"[i - fieldEnd];
  const int value = static_cast<int>(((i - 8) / 2) & 0xFF);
  return hex[(i - 8) % 2 == 0 ? value >> 4 : value & 15];
}

TEST(LongLines, ThePassReadsNoMoreOfALongLineThanItSends) {
  ProgramRun run;
  std::int64_t taken = 0;
  MadeUpFiles files(run.files);
  files.text("LATEST.S19") = [&]() -> std::unique_ptr<TextFile> {
    return std::make_unique<SourceTextFile>(
        std::make_unique<GeneratedBytes>(size, oneLongRecord, &taken));
  };
  run.dir.write("kavlen.BIN", "");
  run.keyAt("Press [ESC] if you do not want to proceed", "s");
  run.escAt("Press [ESC] to return to editor.");
  Platform platform{run.screen, run.keys,   run.speaker, run.clock, files,
                    run.target, run.waiter, "",          true};
  EXPECT_EQ(runInstallation(kavlenProfile, platform), exitInstalled) << run.screen.text();
  const auto& got = run.target.received();
  ASSERT_GT(got.size(), 260u);
  EXPECT_EQ(std::string(got.begin() + 260, got.end()), srecordData(2048));
  // The scan reads the file once; the pass and its two checks read the
  // first 4 KB of the line each.
  EXPECT_LT(taken, size + (1 << 20)) << "bytes read: " << taken << " of a file of " << size;
}

TEST(LongLines, TheScanOfALineOfAnyLengthNeedsNoMoreMemory) {
  if (!resetPeakResident()) GTEST_SKIP() << "no /proc to measure this process's memory";
  ProgramRun run;
  MadeUpFiles files(run.files);
  files.text("LATEST.S19") = []() -> std::unique_ptr<TextFile> {
    return std::make_unique<SourceTextFile>(std::make_unique<GeneratedBytes>(
        size, [](std::int64_t i) { return lineFeedFile(i, false); }));
  };
  RunState state(kavlenProfile);
  Platform platform{run.screen, run.keys,   run.speaker, run.clock, files,
                    run.target, run.waiter, "",          true};
  const long long before = peakResidentBytes();
  try {
    scanSource(state, platform);
    ADD_FAILURE() << "the scan of a file that is one line did not fail";
  } catch (const PlatformFailure& f) {
    EXPECT_EQ(f.code, 62);
    EXPECT_NE(f.detail.find("LF alone"), std::string::npos) << f.detail;
  }
  const long long grown = peakResidentBytes() - before;
  EXPECT_LT(grown, 16 << 20) << "the scan of a line of " << (size >> 20) << " MB held "
                             << (grown >> 20) << " MB at its peak";
}

}  // namespace
}  // namespace hc11::test
