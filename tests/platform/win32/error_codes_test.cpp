// Windows error numbers and ClearCommError flags as the installer reports
// them: the file and port tables, and line faults through the receive
// queue that raises each one once.
#include "platform/win32/error_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hc11::win32 {
namespace {

TEST(WindowsErrorCodes, FileAndPortTablesDifferWhereTheMeaningDoes) {
  struct Case {
    std::uint32_t error;
    ErrorCode file, port;
  };
  const Case cases[] = {
      {winerror::fileNotFound, 53, 68},
      {winerror::pathNotFound, 76, 68},
      {winerror::accessDenied, 70, 70},
      // A file another program holds unshared is refused; a port that this
      // program opens twice is busy.
      {winerror::sharingViolation, 70, 55},
      {winerror::invalidName, 75, 68},
      {winerror::invalidHandle, 75, 57},
      {87 /* ERROR_INVALID_PARAMETER */, 75, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileErrorCode(c.error), c.file) << "error " << c.error;
    EXPECT_EQ(serialOpenErrorCode(c.error), c.port) << "error " << c.error;
  }
  EXPECT_TRUE(noModemLines(winerror::notSupported));
  EXPECT_FALSE(noModemLines(winerror::accessDenied));
}

// The faults one caller meets, in order, then the bytes, when the port adds
// ClearCommError reports up as it does in each gather.
class CommErrorLatch : public testing::Test {
 protected:
  // One gather: the flags ClearCommError returned, then the bytes read.
  void gather(std::uint32_t errors, const std::string& bytes = "") {
    if (errors != 0) {
      addCommErrors(totals, errors);
      queue.noteCounters(totals);
    }
    queue.feedUnmarked(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Reads until the bytes come: the failures raised on the way, and the bytes.
  std::vector<ErrorCode> faults() {
    std::vector<ErrorCode> raised;
    for (int round = 0; round < 8; ++round) {
      try {
        delivered += queue.read(SerialPort::queueSize, "reading COM1");
        return raised;
      } catch (const PlatformFailure& failure) {
        raised.push_back(failure.code);
      }
    }
    ADD_FAILURE() << "the queue kept raising failures";
    return raised;
  }

  DriverCounters totals{};
  SerialReceiveQueue queue;
  std::string delivered;
};

TEST_F(CommErrorLatch, EachKindOfFaultIsRaisedOnceBeforeTheBytes) {
  struct Case {
    std::uint32_t errors;
    std::vector<ErrorCode> faults;
  };
  const Case cases[] = {
      {0, {}},
      {commerror::frame, {57}},
      {commerror::rxParity, {57}},
      {commerror::lineBreak, {57}},
      {commerror::overrun, {57}},
      {commerror::rxOver, {69}},
      {commerror::frame | commerror::rxParity | commerror::lineBreak, {57}},
      {commerror::overrun | commerror::rxOver, {57, 69}},
      // Flags the installer has no use for (CE_TXFULL, CE_MODE).
      {0x0100 | 0x8000, {}},
  };
  for (const Case& c : cases) {
    totals = {};
    queue.clear();
    delivered.clear();
    gather(c.errors, "AB");
    EXPECT_EQ(faults(), c.faults) << "flags " << c.errors;
    EXPECT_EQ(delivered, "AB") << "the bytes stay for the read after the failure";
  }
}

TEST_F(CommErrorLatch, AFaultInALaterGatherIsRaisedAgain) {
  gather(commerror::frame);
  EXPECT_EQ(faults(), std::vector<ErrorCode>{57});
  gather(commerror::frame, "x");
  EXPECT_EQ(faults(), std::vector<ErrorCode>{57}) << "a new fault after the first was raised";
  EXPECT_EQ(delivered, "x");
}

TEST_F(CommErrorLatch, FaultsOfSeveralGathersBeforeAReadAreOneFailure) {
  gather(commerror::frame, "a");
  gather(commerror::lineBreak, "b");
  gather(commerror::overrun, "c");
  EXPECT_EQ(faults(), std::vector<ErrorCode>{57});
  EXPECT_EQ(delivered, "abc");
}

TEST_F(CommErrorLatch, UnmarkedBytesPassUnchanged) {
  // What would be fault markers from a POSIX terminal is data here.
  const std::string raw("\xFF\x00\x00\xFF\xFF\xFF\x00\x41", 8);
  gather(0, raw);
  EXPECT_EQ(faults(), std::vector<ErrorCode>{});
  EXPECT_EQ(delivered, raw);
}

}  // namespace
}  // namespace hc11::win32
