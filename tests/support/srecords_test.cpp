// The tests' S-record writer: a wrong checksum or record length here would
// make every installation test read a file the programs refuse.
#include "support/srecords.h"

#include <gtest/gtest.h>

namespace hc11::test {
namespace {

TEST(SrecordWriter, WritesRecordsAsTheToolchainsDo) {
  struct Case {
    const char* name;
    std::string data;
    unsigned address;
    int perRecord;
    std::string file;
  };
  const std::vector<Case> cases{
      {"nothing", "", 0xF800, 16, "S9030000FC\r\n"},
      {"two bytes", "\x0A\x0B", 0xF800, 16, "S105F8000A0BED\r\nS9030000FC\r\n"},
      {"records split", "\x01\x02\x03", 0xB600, 2,
       "S105B600010241\r\nS104B6020340\r\nS9030000FC\r\n"},
      {"address wraps at 16 bits", "\xAA\xBB", 0xFFFF, 1,
       "S104FFFFAA53\r\nS1040000BB40\r\nS9030000FC\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(srecords(c.data, c.address, c.perRecord), c.file) << c.name;
}

TEST(SrecordWriter, FillsSixteenBytesARecord) {
  const std::string file = srecordFile(40);
  EXPECT_EQ(file.substr(0, 10), "S113F80000");
  EXPECT_NE(file.find("\r\nS113F810"), std::string::npos);
  EXPECT_NE(file.find("\r\nS10BF820"), std::string::npos) << "8 bytes in the last record";
  EXPECT_EQ(patternBytes(3, 7, 1), "\x01\x08\x0F");
}

}  // namespace
}  // namespace hc11::test
