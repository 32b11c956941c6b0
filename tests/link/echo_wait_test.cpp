// The end of an echo wait: the 29-second limit as a wait that really blocks
// meets it, and the timeout's order of steps.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "support/install_run.h"

namespace hc11::test {
namespace {

// One byte's echo wait on a waiter that blocks as poll() does, for all the
// time the wait asks for unless the echo comes first; the echo arrives
// `echo` seconds after the byte. A wait that blocked past the limit would
// wake for a late echo and take it.
TEST(EchoWaitLimit, AnEchoLaterThanTheClocksResolutionPastTheLimitIsATimeout) {
  struct Case {
    double echo;
    bool timesOut;
  };
  const Case cases[] = {
      {1.0, false},
      {28.99, false},
      {29.0, false},  // exactly 29 s is not yet a timeout
      // Within a tick of a clock that counts twentieths of a second, as the
      // limit is read: a wait that looks again at once may see it.
      {29.005, false},
      {29.02, true},
      {29.06, true},  // past a twentieth of a second
      {29.5, true},
      {31.0, true},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.clock.step = 0;
    run.keys.add("x");  // for the timeout's key
    BlockingWaiter waiter(run.clock, run.target);
    run.target.signOfLifeAtOpen = false;
    run.target.open(1);
    run.target.writeByte(0xFF);  // the target answers nothing for the FF
    run.target.silentFrom = 1;   // and the echo comes when the test says
    run.clock.now = 1000.0;
    run.target.sendAt(1000.0 + c.echo, "\x5A");
    RunState state(kavlenProfile);
    state.linkStatus = linkOk;
    Platform platform{run.screen, run.keys, run.speaker, run.clock, run.files,
                      run.target, waiter,   "",          true};
    if (c.timesOut) {
      EXPECT_THROW(sendByte(state, platform, 0x5A), ProgramEnd) << c.echo;
      EXPECT_TRUE(run.screen.shows(timeoutPrompt)) << c.echo;
      EXPECT_LT(run.clock.now - 1000.0, c.echo) << c.echo << ": the wait ended before the echo";
    } else {
      EXPECT_NO_THROW(sendByte(state, platform, 0x5A)) << c.echo;
      EXPECT_EQ(state.echoText, "\x5A") << c.echo;
      EXPECT_EQ(state.linkStatus, linkOk) << c.echo;
      EXPECT_FALSE(run.screen.shows(timeoutPrompt)) << c.echo;
    }
  }
}

// Counts the text files that are open.
class CountingFiles : public Files {
 public:
  explicit CountingFiles(Files& inner) : inner_(inner) {}
  std::unique_ptr<TextFile> openText(const std::string& name) override {
    return std::make_unique<Counted>(inner_.openText(name), open);
  }
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override {
    return inner_.openBinary(name);
  }
  int open = 0;

 private:
  struct Counted : TextFile {
    Counted(std::unique_ptr<TextFile> f, int& n) : file(std::move(f)), count(n) { ++count; }
    ~Counted() override { --count; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    LineHead readLineHead(std::size_t limit, LineRest rest) override {
      return file->readLineHead(limit, rest);
    }
    void rewind() override { file->rewind(); }
    std::int64_t lineNumber() const override { return file->lineNumber(); }
    bool replaced() const override { return file->replaced(); }
    std::unique_ptr<TextFile> file;
    int& count;
  };
  Files& inner_;
};

// The timeout path waits for its key with LATEST.S19 and the port still
// open, and closes both only after the key.
TEST(EchoWaitLimit, TheTimeoutWaitsForItsKeyFirstAndClosesAfterIt) {
  InstallRun run(20);
  run.target.silentFrom = firstData + 5;
  CountingFiles files(run.files);
  struct Look {
    bool portOpen;
    int filesOpen;
  };
  std::vector<Look> looks;  // at each poll of the timeout's key wait
  const auto spinCheck = run.keys.onPoll;
  run.keys.onPoll = [&] {
    spinCheck();
    if (run.showing(timeoutPrompt)) looks.push_back({run.target.isOpen(), files.open});
  };
  run.keyAt(timeoutPrompt, "x");
  EXPECT_EQ(run.run(run.target, files), exitFailure) << run.screen.text();
  ASSERT_GE(looks.size(), 2u) << "the key is awaited";
  for (const Look& look : looks) {
    EXPECT_TRUE(look.portOpen) << "the port is closed only after the key";
    EXPECT_EQ(look.filesOpen, 1) << "LATEST.S19 is closed only after the key";
  }
  EXPECT_FALSE(run.target.isOpen());
  EXPECT_EQ(run.target.closes, 1);
  EXPECT_EQ(files.open, 0);
  EXPECT_EQ(run.screen.lastLines(4), (std::vector<std::string>{"", timeoutPrompt, "", ""}));
}

}  // namespace
}  // namespace hc11::test
