// The refusals of files the scan cannot read to their end name the fix, in
// the commands a person would type.
#include <gtest/gtest.h>

#include "support/run_fixture.h"

namespace hc11::test {
namespace {

struct Refusal {
  const char* name;
  const TargetProfile* profile;
  std::string file;
  std::string report;  // the one report line, as the screen shows it
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, NamesTheFix) {
  const Refusal& c = GetParam();
  ProgramRun run(*c.profile);
  run.dir.write("LATEST.S19", c.file);
  run.interactive = false;
  EXPECT_EQ(run.start(), exitFailure);
  EXPECT_TRUE(run.screen.shows(c.report)) << run.screen.text();
  EXPECT_EQ(run.screen.findRow("File size"), -1) << "nothing of the size report is printed";
}

const std::string lfWithS9 = "S104F800AA04\nS104F801BB03\nS903F80004\n";
// What srec_cat writes with its defaults from a binary image: LF line ends,
// a header, an S5 count record and no S9.
const std::string srecCatDefaults =
    "S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\n"
    "S10BF8008E00FF20FE000000D0\nS5030001FB\n";

// Whether the S9 record is there or not, the one report names both ways out.
const std::string lineFeedReport =
    "Input past end of file (error 62) in LATEST.S19 after line 1: the file ended before a line "
    "whose second character is \"9\" (an S9 record); its lines end in LF alone, "
    "so it reads as one line: give it CR LF line ends (unix2dos LATEST.S19), or make it with "
    "srec_cat ... -o LATEST.S19 -motorola -crlf -execution-start-address=0xF800, which also "
    "writes the S9 record that ends it";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    ::testing::Values(
        Refusal{"LineFeedsAlone", &kavlenProfile, lfWithS9, lineFeedReport},
        Refusal{"LineFeedsAloneAndNoS9", &kavlenProfile, srecCatDefaults, lineFeedReport},
        Refusal{"NoS9", &kavlenProfile, "S104F800AA04\r\nS5030001FB\r\n",
                "Input past end of file (error 62) in LATEST.S19 after line 2: the file ended "
                "before a line whose second character is \"9\" (an S9 record): end it with one, "
                "such as S903F80004, or make it with srec_cat ... -o LATEST.S19 -motorola -crlf "
                "-execution-start-address=0xF800"},
        Refusal{"NoS9ForTormid", &tormidProfile, "S104B600AA9B\r\n",
                "such as S903B60046, or make it with srec_cat ... -o LATEST.S19 -motorola -crlf "
                "-execution-start-address=0xB600"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hc11::test
