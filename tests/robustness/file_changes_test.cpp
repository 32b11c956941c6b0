// The operator's files changing while the program runs: LATEST.S19 between
// two attempts (the retry after a cell that did not program), the envoy
// between two resets. Each file is opened afresh where it is needed, so the
// new content is used, and a file that is gone or cannot be read is
// reported as at the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "robustness/rig.h"
#include "support/memory_files.h"

namespace hc11::test::robust {
namespace {

namespace fs = std::filesystem;

// The run fails one cell in its first data pass; the operator changes
// LATEST.S19 at the retry prompt, repairs the board and retries.
struct RetryRig : Rig {
  explicit RetryRig(std::function<void(RetryRig&)> change) : Rig(40) {
    target.dataMask[5] = 0xF0;
    onceShown(retryPrompt, [this, change = std::move(change)] {
      target.dataMask.clear();
      change(*this);
    });
    escAt(retryPrompt);
    keyAt(modePrompt, "s");  // the second attempt's mode prompt
    escAt(exitPrompt);       // and its end, whichever it is
  }
  fs::path source() const { return dir.path() / "LATEST.S19"; }
};

TEST(FileChanges, LatestReplacedBetweenAttemptsIsReadAfresh) {
  const std::string newData = srecordData(24);
  struct Case {
    const char* name;
    std::function<void(RetryRig&)> change;
  };
  const std::vector<Case> cases{
      {"written over in place", [](RetryRig& r) { r.dir.write("LATEST.S19", srecordFile(24)); }},
      {"replaced by rename, as editors save",
       [](RetryRig& r) {
         r.dir.write("new.tmp", srecordFile(24));
         fs::rename(r.dir.path() / "new.tmp", r.source());
       }},
      {"replaced by a file of another case",
       [](RetryRig& r) {
         fs::remove(r.source());
         r.dir.write("latest.s19", srecordFile(24));
       }},
  };
  for (const Case& c : cases) {
    RetryRig rig(c.change);
    EXPECT_EQ(rig.run(), exitInstalled) << c.name << "\n" << rig.screen.text();
    ASSERT_EQ(rig.target.sessions.size(), 2u) << c.name << ": the retry opens the port again";
    EXPECT_EQ(wireOf(rig.target), wholeExchange(testEnvoy(), 24, newData)) << c.name;
    EXPECT_TRUE(rig.screen.shows("File size: 18 bytes hex (24 bytes decimal)")) << c.name;
    EXPECT_TRUE(rig.screen.shows("Downloading complete. 24 bytes installed.")) << c.name;
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
  }
}

TEST(FileChanges, LatestGoneOrUnreadableAtTheRetryIsReported) {
  struct Case {
    const char* name;
    std::function<void(RetryRig&)> change;
    std::vector<std::string> tail;
  };
  const std::vector<std::string> cannotFind{
      "",
      "",
      "Cannot find S-record source file LATEST.S19",
      "Please check to see if it exists and that your spelling is correct.",
      "",
      exitPrompt,
      ""};
  const std::vector<std::string> notAFile{
      "",
      "",
      "Cannot read file LATEST.S19 due to error #75 reported by DOS.",
      "This is supposed to mean Path/file access error.",
      "",
      exitPrompt,
      ""};
  const std::vector<Case> cases{
      {"removed", [](RetryRig& r) { fs::remove(r.source()); }, cannotFind},
#ifndef _WIN32  // no symlinks for a test to make on Windows
      {"a dangling symlink",
       [](RetryRig& r) {
         fs::remove(r.source());
         fs::create_symlink(r.dir.path() / "gone.s19", r.source());
       },
       cannotFind},
#endif
      {"a directory",
       [](RetryRig& r) {
         fs::remove(r.source());
         fs::create_directory(r.source());
       },
       notAFile},
#ifndef _WIN32  // no FIFOs on Windows
      // A FIFO nobody writes to would block a plain open for ever.
      {"a FIFO",
       [](RetryRig& r) {
         fs::remove(r.source());
         ASSERT_EQ(::mkfifo(r.source().c_str(), 0600), 0);
       },
       notAFile},
#endif
  };
  for (const Case& c : cases) {
    RetryRig rig(c.change);
    EXPECT_EQ(rig.run(), exitFailure) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(rig.screen.lastLines(c.tail.size()), c.tail) << c.name;
    EXPECT_EQ(rig.target.opens, 1) << c.name << ": no second attempt at the port";
    EXPECT_EQ(wireOf(rig.target).size(), static_cast<std::size_t>(firstData + 40)) << c.name;
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
  }
}

TEST(FileChanges, LatestRefusedAtTheRetryIsReportedWithItsCode) {
  // The host refuses LATEST.S19 once the retry prompt is up, as it does
  // for a file the operator may no longer read.
  MemoryFiles files;
  files.put("LATEST.S19", srecordFile(40));
  files.put("kavlen.BIN", testEnvoy());
  RetryRig rig([&](RetryRig&) { files.refuse("LATEST.S19", 70, "Permission denied"); });
  EXPECT_EQ(rig.run(rig.target, files), exitFailure) << rig.screen.text();
  EXPECT_EQ(rig.screen.lastLines(7),
            (std::vector<std::string>{
                "", "", "Cannot read file LATEST.S19 due to error #70 reported by DOS.",
                "This is supposed to mean Permission denied.", "", exitPrompt, ""}));
  EXPECT_FALSE(rig.target.isOpen());
}

// The first pass's envoy phase fails (one echo differs), so the run goes
// back to the reset prompt; the operator changes the envoy file before the
// reset comes.
struct EnvoyRig : Rig {
  explicit EnvoyRig(std::function<void(EnvoyRig&)> change) : Rig(16) {
    target.echoOverride[10] = std::string(1, '\0');
    onceShown("There was an error loading the programming system",
              [this, change] { change(*this); });
    keyAt(timeoutPrompt, "x");
  }
  fs::path envoy() const { return dir.path() / "kavlen.BIN"; }
};

TEST(FileChanges, EnvoyReplacedBetweenTwoResetsIsSentInTheSecondPass) {
  std::string shortEnvoy;
  for (int i = 0; i < 200; ++i) shortEnvoy += static_cast<char>(0xC0 ^ i);
  const std::string longEnvoy = testEnvoy(77) + "trailing bytes past 256";
  struct Case {
    const char* name;
    std::string content;
    std::string sent;  // what the second pass must carry
  };
  const std::vector<Case> cases{
      {"shorter, padded with NOPs", shortEnvoy, shortEnvoy + std::string(56, '\x01')},
      {"longer, cut to 256", longEnvoy, testEnvoy(77)},
  };
  for (const Case& c : cases) {
    EnvoyRig rig([&](EnvoyRig& r) {
      // Written beside and renamed, so the program never sees half a file.
      r.dir.write("envoy.tmp", c.content);
      fs::rename(r.dir.path() / "envoy.tmp", r.envoy());
    });
    EXPECT_EQ(rig.run(), exitInstalled) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(wireOf(rig.target),
              std::string(1, '\xFF') + testEnvoy() + wholeExchange(c.sent, 16, srecordData(16)))
        << c.name;
  }
}

TEST(FileChanges, EnvoyGoneBetweenTwoResetsIsReported) {
  EnvoyRig rig([](EnvoyRig& r) { fs::remove(r.envoy()); });
  EXPECT_EQ(rig.run(), exitFailure) << rig.screen.text();
  EXPECT_EQ(
      rig.screen.lastLines(5),
      (std::vector<std::string>{"Cannot find binary source file kavlen.BIN",
                                "Please check to see if it exists and that your typing is correct.",
                                "", exitPrompt, ""}));
  EXPECT_EQ(wireOf(rig.target), std::string(1, '\xFF') + testEnvoy())
      << "nothing after the first pass";
  EXPECT_FALSE(rig.target.isOpen());
}

}  // namespace
}  // namespace hc11::test::robust
