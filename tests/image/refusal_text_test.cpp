// The refusals of files the scan cannot read to their end name the fix, in
// the commands a person would type: each command is run as printed, and the
// file it leaves is then installed, every byte in its place. One step, not
// a second refusal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/install_run.h"

namespace hc11::test {
namespace {

struct Refusal {
  const char* name;
  const TargetProfile* profile;
  std::string file;
  std::string report;   // the one report line, as the screen shows it
  std::string command;  // printed in full in it: run as printed, it mends the file
  const char* tool;     // what the command needs, and its Debian package
  const char* package;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// 40 data bytes from the window's start, as srec_cat and objcopy write them
// (the right checksums: srec_cat checks them).
std::string good(const TargetProfile& p) { return srecords(srecordData(40), p.windowStart); }

std::string withoutS9(std::string file) { return file.substr(0, file.find("S9")); }

std::string lineFeedsAlone(std::string file) {
  for (std::size_t at; (at = file.find("\r\n")) != std::string::npos;) file.erase(at, 1);
  return file;
}

std::string ctrlZBeforeS9(std::string file) { return file.insert(file.find("S9"), "\x1A"); }

#ifndef _WIN32
bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}
#endif

TEST_P(RefusalTest, NamesTheFixAndTheFixIsAccepted) {
  const Refusal& c = GetParam();
  const TargetProfile& p = *c.profile;
  ProgramRun run(p);
  run.dir.write("LATEST.S19", c.file);
  run.interactive = false;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_TRUE(run.screen.shows(c.report)) << run.screen.text();
  EXPECT_TRUE(run.screen.shows(c.command)) << run.screen.text();
  EXPECT_EQ(run.screen.findRow("File size"), -1) << "nothing of the size report is printed";

#ifdef _WIN32
  GTEST_SKIP() << "the commands are for a POSIX shell";
#else
  if (!have(c.tool)) GTEST_SKIP() << "needs " << c.tool << " (Debian package " << c.package << ")";
  const std::string shell = "cd '" + run.dir.path().string() + "' && " + c.command;
  ASSERT_EQ(std::system((shell + " 2>/dev/null").c_str()), 0) << shell;
  InstallRun mended(p, 0);
  mended.dir.write("LATEST.S19", readFile(run.dir.file("LATEST.S19")));
  EXPECT_EQ(mended.start(), exitInstalled) << mended.screen.text();
  EXPECT_EQ(mended.wire(), wholeExchange(testEnvoy(), 40, srecordData(40)))
      << readFile(run.dir.file("LATEST.S19"));
  EXPECT_FALSE(mended.screen.shows("Note:")) << "every byte at its own address";
#endif
}

const std::string endedEarly = "Input past end of file (error 62) in LATEST.S19 after line ";
const std::string noS9 =
    "the file ended before a line whose second character is \"9\" (an S9 record)";
const std::string srecCat =
    "srec_cat LATEST.S19 -o LATEST.S19 -motorola -crlf -execution-start-address=0xF800";
const std::string tormidSrecCat =
    "srec_cat LATEST.S19 -o LATEST.S19 -motorola -crlf -execution-start-address=0xB600";
const std::string ctrlZIn = "a Ctrl-Z (character 26, which ends a text file) in line ";
const std::string removal = "tr -d '\\032' <LATEST.S19 >LATEST.new && ";
const std::string fixBoth =
    removal + "srec_cat LATEST.new -o LATEST.S19 -motorola -crlf -execution-start-address=0xF800";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    ::testing::Values(
        Refusal{"LineFeedsAlone", &kavlenProfile, lineFeedsAlone(good(kavlenProfile)),
                endedEarly + "1: " + noS9 +
                    "; its lines end in LF alone, so it reads as one line: give it CR LF line "
                    "ends with unix2dos LATEST.S19",
                "unix2dos LATEST.S19", "unix2dos", "dos2unix"},
        // What srec_cat writes with its defaults from a binary image: LF line
        // ends, a header, an S5 count record and no S9. unix2dos alone would
        // lead to the next refusal, for the S9.
        Refusal{"LineFeedsAloneAndNoS9", &kavlenProfile,
                "S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\n" +
                    lineFeedsAlone(withoutS9(good(kavlenProfile))) + "S5030003F9\n",
                endedEarly + "1: " + noS9 +
                    "; its lines end in LF alone, so it reads as one line, and none is an S9 "
                    "record: give it CR LF line ends and an S9 record with " +
                    srecCat,
                srecCat, "srec_cat", "srecord"},
        Refusal{"NoS9", &kavlenProfile, withoutS9(good(kavlenProfile)) + "S5030003F9\r\n",
                endedEarly + "4: " + noS9 +
                    ": end it with one, such as S903F80004, or let srec_cat write it: " + srecCat,
                srecCat, "srec_cat", "srecord"},
        Refusal{
            "NoS9ForTormid", &tormidProfile, withoutS9(good(tormidProfile)),
            endedEarly + "3: " + noS9 +
                ": end it with one, such as S903B60046, or let srec_cat write it: " + tormidSrecCat,
            tormidSrecCat, "srec_cat", "srecord"},
        // A Ctrl-Z that a DOS tool left at the end is harmless; the S9 must
        // go before it, as nothing after it is read.
        Refusal{"NoS9AndCtrlZAtTheEnd", &kavlenProfile, withoutS9(good(kavlenProfile)) + "\x1A",
                endedEarly + "3: " + noS9 +
                    ": end it with one before the Ctrl-Z (character 26, which ends a text file) "
                    "in line 4, such as S903F80004, or let srec_cat write it: " +
                    srecCat,
                srecCat, "srec_cat", "srecord"},
        // The file has its S9 record; the Ctrl-Z before it ends the file.
        Refusal{"CtrlZBeforeS9", &kavlenProfile, ctrlZBeforeS9(good(kavlenProfile)),
                endedEarly + "3: " + ctrlZIn +
                    "4 ends the file before its S9 record: remove it with " + removal +
                    "mv LATEST.new LATEST.S19",
                removal + "mv LATEST.new LATEST.S19", "tr", "coreutils"},
        Refusal{"CtrlZInsideALine", &kavlenProfile,
                [] {
                  std::string f = good(kavlenProfile);
                  return f.insert(20, "\x1A");
                }(),
                endedEarly + "1: " + ctrlZIn + "1 ends the file before its S9 record",
                removal + "mv LATEST.new LATEST.S19", "tr", "coreutils"},
        Refusal{"CtrlZAndNoS9", &kavlenProfile,
                withoutS9(good(kavlenProfile)) + "\x1AS5030003F9\r\n",
                endedEarly + "3: " + ctrlZIn +
                    "4 ends the file, and it has no S9 record: " + "mend it all with " + fixBoth,
                fixBoth, "srec_cat", "srecord"},
        Refusal{"CtrlZAndLineFeedsAlone", &kavlenProfile,
                lineFeedsAlone(ctrlZBeforeS9(good(kavlenProfile))),
                endedEarly + "1: " + ctrlZIn +
                    "1 ends the file, and its lines end in LF alone: mend it all with " + fixBoth,
                fixBoth, "srec_cat", "srecord"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hc11::test
