// The receive side of the POSIX serial port with made-up streams: the faults
// a real UART reports cannot be produced on a pseudo-terminal.
#include "platform/serial_receive.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace hc11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Everything a caller would get from the queue: the failures raised, in
// order, then the bytes.
struct Outcome {
  std::vector<ErrorCode> faults;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "faults {";
  for (ErrorCode c : o.faults) *os << ' ' << c;
  *os << " } bytes {";
  for (char c : o.bytes)
    *os << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
  *os << " }";
}

Outcome collect(SerialReceiveQueue& queue) {
  Outcome out;
  // More rounds than there are fault kinds: a fault raised twice shows.
  for (int round = 0; round < 8; ++round) {
    try {
      out.bytes = queue.read(static_cast<int>(SerialReceiveQueue::capacity), "reading COM1");
      return out;
    } catch (const PlatformFailure& failure) {
      out.faults.push_back(failure.code);
    }
  }
  ADD_FAILURE() << "the queue kept raising failures";
  return out;
}

struct StreamCase {
  const char* name;
  Bytes raw;
  std::string bytes;
  std::vector<ErrorCode> faults;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

const StreamCase streamCases[] = {
    {"plain bytes",
     {0x41, 0x00, 0x0A, 0x0D, 0x1A, 0x7F, 0x80, 0xFE},
     text({0x41, 0x00, 0x0A, 0x0D, 0x1A, 0x7F, 0x80, 0xFE}),
     {}},
    {"doubled FF is one FF", {0x41, 0xFF, 0xFF, 0x42}, text({0x41, 0xFF, 0x42}), {}},
    {"two doubled FFs", {0xFF, 0xFF, 0xFF, 0xFF}, text({0xFF, 0xFF}), {}},
    {"FF 00 00 is a break", {0x41, 0xFF, 0x00, 0x00, 0x42}, "AB", {57}},
    {"FF 00 x is a damaged x, dropped", {0x41, 0xFF, 0x00, 0x55, 0x42}, "AB", {57}},
    // The damaged byte FF must not open another marker.
    {"damaged FF", {0xFF, 0x00, 0xFF, 0x41, 0xFF, 0xFF}, text({0x41, 0xFF}), {57}},
    {"NUL after a damaged byte is data", {0xFF, 0x00, 0x31, 0x00}, std::string(1, '\0'), {57}},
    {"two breaks before a read are one failure", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}, "", {57}},
    {"break then doubled FF", {0xFF, 0x00, 0x00, 0xFF, 0xFF}, text({0xFF}), {57}},
    {"FF then another byte keeps both", {0xFF, 0x41}, text({0xFF, 0x41}), {}},
    {"a marker not yet complete delivers nothing", {0x41, 0xFF, 0x00}, "A", {}},
};

class SerialParmrkStream : public testing::TestWithParam<StreamCase> {};

TEST_P(SerialParmrkStream, DecodesTheSameWhereverTheReadsSplit) {
  const StreamCase& c = GetParam();
  const Outcome expected{c.faults, c.bytes};
  const std::span<const std::uint8_t> raw(c.raw);

  for (std::size_t split = 0; split <= raw.size(); ++split) {
    SerialReceiveQueue queue;
    queue.feed(raw.first(split));
    queue.feed(raw.subspan(split));
    EXPECT_EQ(collect(queue), expected) << "split after " << split << " bytes";
  }

  SerialReceiveQueue oneByOne;
  for (std::uint8_t b : c.raw) oneByOne.feed(std::span<const std::uint8_t>(&b, 1));
  EXPECT_EQ(collect(oneByOne), expected) << "one byte per read";
}

INSTANTIATE_TEST_SUITE_P(Streams, SerialParmrkStream, testing::ValuesIn(streamCases),
                         [](const testing::TestParamInfo<StreamCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(SerialParmrkDecoder, ReportsAMarkerInProgress) {
  ParmrkDecoder decoder;
  EXPECT_EQ(decoder.step(0xFF).event, ParmrkDecoder::Event::none);
  EXPECT_TRUE(decoder.midMarker());
  EXPECT_EQ(decoder.step(0x00).event, ParmrkDecoder::Event::none);
  EXPECT_TRUE(decoder.midMarker());
  const ParmrkDecoder::Result r = decoder.step(0x7E);
  EXPECT_EQ(r.event, ParmrkDecoder::Event::damagedByte);
  EXPECT_EQ(r.value, 0x7E);
  EXPECT_FALSE(decoder.midMarker());
}

class SerialReceiveQueueTest : public testing::Test {
 protected:
  void feed(const Bytes& raw) { queue.feed(raw); }
  ErrorCode raisedBy(int n) {
    try {
      queue.read(n, "reading COM1 (/dev/ttyUSB0)");
    } catch (const PlatformFailure& failure) {
      EXPECT_EQ(failure.where, "reading COM1 (/dev/ttyUSB0)");
      EXPECT_FALSE(failure.detail.empty());
      return failure.code;
    }
    return 0;
  }
  SerialReceiveQueue queue;
};

TEST_F(SerialReceiveQueueTest, FaultIsRaisedOnceBeforeTheBytesWhichStayQueued) {
  feed({0x41, 0x42, 0xFF, 0x00, 0x00, 0x43});
  EXPECT_EQ(queue.reportedCount(), 3);
  // Asking for nothing neither raises nor clears the failure.
  EXPECT_EQ(queue.read(0, "r"), "");
  EXPECT_TRUE(queue.faultPending());
  EXPECT_EQ(raisedBy(3), 57);
  EXPECT_EQ(queue.reportedCount(), 3);
  EXPECT_EQ(queue.read(3, "r"), "ABC");
  EXPECT_EQ(queue.reportedCount(), 0);
  EXPECT_EQ(raisedBy(1), 0);
}

TEST_F(SerialReceiveQueueTest, PendingFaultCountsAsOneWhenNothingIsQueued) {
  feed({0xFF, 0x00, 0x00});
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.reportedCount(), 1);
  EXPECT_EQ(raisedBy(1), 57);
  EXPECT_EQ(queue.reportedCount(), 0);
}

TEST_F(SerialReceiveQueueTest, ReadTakesNoMoreThanIsQueued) {
  feed({0x31, 0x32});
  EXPECT_EQ(queue.read(1, "r"), "1");
  EXPECT_EQ(queue.read(10, "r"), "2");
  EXPECT_EQ(queue.read(10, "r"), "");
}

TEST_F(SerialReceiveQueueTest, ByteBeyond512IsDroppedAndRaises69) {
  Bytes raw;
  for (int i = 0; i < 513; ++i) raw.push_back(static_cast<std::uint8_t>(i % 251));
  feed(Bytes(raw.begin(), raw.begin() + 512));
  EXPECT_FALSE(queue.faultPending());
  EXPECT_EQ(queue.reportedCount(), 512);
  feed({raw[512]});
  EXPECT_EQ(queue.reportedCount(), 512);
  EXPECT_EQ(raisedBy(512), 69);
  EXPECT_EQ(queue.read(600, "r"), text(Bytes(raw.begin(), raw.begin() + 512)));
  EXPECT_EQ(raisedBy(1), 0);
}

TEST_F(SerialReceiveQueueTest, CapacityCountsDecodedBytesNotMarkers) {
  feed(Bytes(1024, 0xFF));  // 512 received FFs, each doubled
  EXPECT_FALSE(queue.faultPending());
  EXPECT_EQ(queue.read(512, "r"), std::string(512, '\xFF'));
}

TEST_F(SerialReceiveQueueTest, DifferentFaultsAreRaisedEachOnceInArrivalOrder) {
  feed({0xFF, 0x00, 0x00});
  feed(Bytes(513, 0x20));
  feed({0xFF, 0x00, 0x61});  // another 57 while one is pending: merged
  EXPECT_EQ(collect(queue), (Outcome{{57, 69}, std::string(512, ' ')}));

  feed(Bytes(513, 0x20));
  feed({0xFF, 0x00, 0x00});
  EXPECT_EQ(collect(queue), (Outcome{{69, 57}, std::string(512, ' ')}));
}

TEST_F(SerialReceiveQueueTest, LineFaultSeenInCountersAndStreamIsRaisedOnce) {
  // The driver counts the break before the marker reaches the stream.
  queue.noteCounters({1, 0, 0});
  EXPECT_EQ(raisedBy(1), 57);
  feed({0xFF, 0x00, 0x00});
  queue.noteCounters({1, 0, 0});
  EXPECT_EQ(raisedBy(1), 0);

  // The marker first, the count in the same poll.
  feed({0xFF, 0x00, 0x00});
  queue.noteCounters({2, 0, 0});
  EXPECT_EQ(raisedBy(1), 57);
  EXPECT_EQ(raisedBy(1), 0);

  // A driver that counts without marking still gets its faults raised.
  queue.noteCounters({3, 0, 0});
  EXPECT_EQ(raisedBy(1), 57);
}

TEST_F(SerialReceiveQueueTest, OverrunsFromCountersRaiseOncePerIncrease) {
  queue.noteCounters({0, 0, 0});
  EXPECT_FALSE(queue.faultPending());
  queue.noteCounters({0, 1, 0});
  EXPECT_EQ(raisedBy(1), 57);
  queue.noteCounters({0, 1, 0});
  EXPECT_EQ(raisedBy(1), 0);
  queue.noteCounters({0, 3, 0});
  EXPECT_EQ(raisedBy(1), 57);
  queue.noteCounters({0, 3, 1});
  EXPECT_EQ(raisedBy(1), 69);
  EXPECT_EQ(raisedBy(1), 0);
}

TEST_F(SerialReceiveQueueTest, PortGoneIsRaisedAs57WithItsDetailAndAdvice) {
  feed({0x41});
  queue.notePortGone("the device hung up", "plug it in");
  EXPECT_EQ(queue.reportedCount(), 1);
  try {
    queue.read(1, "reading COM2 (/dev/pts/3)");
    ADD_FAILURE() << "nothing raised";
  } catch (const PlatformFailure& failure) {
    EXPECT_EQ(failure.code, 57);
    EXPECT_EQ(failure.where, "reading COM2 (/dev/pts/3)");
    EXPECT_EQ(failure.detail, "the device hung up");
    EXPECT_EQ(failure.advice, "plug it in");
    EXPECT_TRUE(failure.portGone);
  }
  EXPECT_EQ(queue.read(1, "r"), "A");
}

// Pulling an adapter out often garbles the last characters first: the line
// faults that come with it must not reach the caller ahead of the hang-up,
// or the caller would take them for a reset and restart on a dead port.
// A fault on a live line is no hang-up, whatever its code.
TEST_F(SerialReceiveQueueTest, PortGoneIsRaisedAheadOfLineFaultsLatchedBefore) {
  struct Case {
    const char* name;
    Bytes raw;
    DriverCounters counters;
  };
  const Case cases[] = {
      {"break in the stream", {0x41, 0xFF, 0x00, 0x00}, {}},
      {"damaged character", {0xFF, 0x00, 0x41}, {}},
      {"overrun counted", {0x41}, {0, 1, 0}},
      {"driver buffer overrun", {0x41}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    queue.clear();
    feed(c.raw);
    queue.noteCounters(c.counters);
    ASSERT_TRUE(queue.faultPending()) << c.name;
    try {
      queue.read(1, "r");
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const PlatformFailure& failure) {
      EXPECT_FALSE(failure.portGone) << c.name << ": a live line's fault";
    }
    feed(c.raw);
    queue.noteCounters(
        {c.counters.lineFaults + 1, c.counters.overruns + 1, c.counters.bufferOverruns + 1});
    queue.notePortGone("the device hung up", "plug it in");
    queue.notePortGone("read failed", "again");  // latched once
    try {
      queue.read(1, "r");
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const PlatformFailure& failure) {
      EXPECT_TRUE(failure.portGone) << c.name;
      EXPECT_EQ(failure.detail, "the device hung up") << c.name;
    }
  }
}

TEST_F(SerialReceiveQueueTest, ClearForgetsBytesFaultsAndAHalfMarker) {
  feed({0x41, 0xFF, 0x00, 0x00, 0x42, 0xFF});
  queue.clear();
  EXPECT_EQ(queue.reportedCount(), 0);
  EXPECT_FALSE(queue.faultPending());
  // Without the reset the old FF and this byte would read as FF 43.
  feed({0x43});
  EXPECT_EQ(queue.read(5, "r"), "C");
}

}  // namespace
}  // namespace hc11
