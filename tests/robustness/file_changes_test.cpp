// The operator's files changing while the program runs: LATEST.S19 between
// two attempts (the retry after a cell that did not program), the envoy
// between two resets. Each file is opened afresh where it is needed, so the
// new content is used, and a file that is gone or cannot be read is
// reported as at the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/install_run.h"
#include "support/memory_files.h"

namespace hc11::test::robust {
namespace {

namespace fs = std::filesystem;

// The run fails one cell in its first data pass; the operator changes
// LATEST.S19 at the retry prompt, repairs the board and retries.
struct RetryRig : InstallRun {
  explicit RetryRig(std::function<void(RetryRig&)> change) : InstallRun(40) {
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
    EXPECT_EQ(rig.start(), exitInstalled) << c.name << "\n" << rig.screen.text();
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
    EXPECT_EQ(rig.start(), exitFailure) << c.name << "\n" << rig.screen.text();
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
struct EnvoyRig : InstallRun {
  explicit EnvoyRig(std::function<void(EnvoyRig&)> change) : InstallRun(16) {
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
    EXPECT_EQ(rig.start(), exitInstalled) << c.name << "\n" << rig.screen.text();
    EXPECT_EQ(wireOf(rig.target),
              std::string(1, '\xFF') + testEnvoy() + wholeExchange(c.sent, 16, srecordData(16)))
        << c.name;
  }
}

TEST(FileChanges, EnvoyGoneBetweenTwoResetsIsReported) {
  EnvoyRig rig([](EnvoyRig& r) { fs::remove(r.envoy()); });
  EXPECT_EQ(rig.start(), exitFailure) << rig.screen.text();
  EXPECT_EQ(
      rig.screen.lastLines(5),
      (std::vector<std::string>{"Cannot find binary source file kavlen.BIN",
                                "Please check to see if it exists and that your typing is correct.",
                                "", exitPrompt, ""}));
  EXPECT_EQ(wireOf(rig.target), std::string(1, '\xFF') + testEnvoy())
      << "nothing after the first pass";
  EXPECT_FALSE(rig.target.isOpen());
}

// --- LATEST.S19 changed after its size was reported

// The count bytes go out from the scan; the data come from the file as it
// is when they are sent. A file saved in between must not go in under the
// old count: the run stops before a data byte of it is programmed and says
// why, unless the file still holds exactly the bytes that were counted.
struct ChangeRig : InstallRun {
  ChangeRig() : InstallRun(40) {
    keyAt(timeoutPrompt, "x");
    keyAt("Hit any key to return to system", "x");
  }
  fs::path source() const { return dir.path() / "LATEST.S19"; }
  void renameOver(const std::string& content) {
    dir.write("new.tmp", content);
    fs::rename(dir.path() / "new.tmp", source());
  }
  long dataSent() const { return static_cast<long>(wireOf(target).size()) - firstData; }
};

// srecordFile(40) with data byte `index` (from 0) set to `value`.
std::string withByte(int index, const char* value) {
  std::string file = srecordFile(40);
  const std::size_t line = static_cast<std::size_t>(index / 16) * 44;  // 42 characters and CR LF
  file.replace(line + 8 + 2 * static_cast<std::size_t>(index % 16), 2, value);
  return file;
}

const std::string changedReport = "Path/file access error (error 75) in LATEST.S19";

TEST(FileChanges, LatestChangedAtTheModePromptIsNotInstalled) {
  struct Case {
    const char* name;
    std::function<void(ChangeRig&)> change;
    std::string why;  // what the report says changed; empty: installed
  };
  const std::vector<Case> cases{
      {"written over in place, shorter",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", srecordFile(20)); },
       "its data now end after 20 of the 40 bytes counted"},
      {"written over in place, longer",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", srecordFile(60)); },
       "it now holds more data bytes than the 40 counted"},
      {"written over in place, its last record longer",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", srecordFile(44)); },
       "it now holds more data bytes than the 40 counted"},
      // One byte more than was counted, the least a line can gain: in the
      // last record, or in a record of its own before the S9.
      {"written over in place, its last record one byte longer",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", srecordFile(41)); },
       "it now holds more data bytes than the 40 counted"},
      {"written over in place, a record of one byte more before the S9",
       [](ChangeRig& r) {
         const std::string file = srecordFile(40);
         const std::string extra = srecords(std::string(1, '\x77'), 0xF828);
         r.dir.write("LATEST.S19", file.substr(0, file.find("S9")) +
                                       extra.substr(0, extra.find("S9")) + "S9030000FC\r\n");
       },
       "it now holds more data bytes than the 40 counted"},
      {"written over in place, without its terminating line",
       [](ChangeRig& r) {
         const std::string file = srecordFile(40);
         r.dir.write("LATEST.S19", file.substr(0, file.find("S9")));
       },
       "it now ends without a terminating line"},
      {"written over in place, one byte other",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", withByte(33, "EE")); },
       "data byte 34 is not the one counted"},
      {"replaced by rename, shorter", [](ChangeRig& r) { r.renameOver(srecordFile(24)); },
       "its data now end after 24 of the 40 bytes counted"},
      {"replaced by rename, one byte other", [](ChangeRig& r) { r.renameOver(withByte(0, "01")); },
       "data byte 1 is not the one counted"},
      {"removed", [](ChangeRig& r) { fs::remove(r.source()); },
       "it can no longer be opened: No such file or directory"},
      // Saved again without a change: nothing to refuse.
      {"written over in place, the same bytes",
       [](ChangeRig& r) { r.dir.write("LATEST.S19", srecordFile(40)); }, ""},
      {"replaced by rename, the same bytes", [](ChangeRig& r) { r.renameOver(srecordFile(40)); },
       ""},
      {"replaced by rename, the same bytes in other records",
       [](ChangeRig& r) {
         std::string lowerCase = srecordFile(40);
         for (char& c : lowerCase)
           c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         r.renameOver(lowerCase);
       },
       ""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Windows does not let a file that is open be renamed over or removed.
    if (std::string(c.name).find("rename") != std::string::npos || std::string(c.name) == "removed")
      continue;
#endif
    ChangeRig rig;
    rig.onceShown(modePrompt, [&] { c.change(rig); });
    const int status = rig.start();
    EXPECT_FALSE(rig.screen.shows(timeoutPrompt)) << c.name;
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
    if (c.why.empty()) {
      EXPECT_EQ(status, exitInstalled) << c.name << "\n" << rig.screen.text();
      EXPECT_EQ(wireOf(rig.target), wholeExchange(testEnvoy(), 40, srecordData(40))) << c.name;
      continue;
    }
    EXPECT_EQ(status, exitFailure) << c.name << "\n" << rig.screen.text();
    EXPECT_FALSE(rig.screen.shows("Downloading complete")) << c.name;
    EXPECT_TRUE(rig.screen.shows(changedReport)) << c.name << "\n" << rig.screen.text();
    // The envoy has the count and waits for the data: the board must be
    // reset before the next try.
    EXPECT_TRUE(rig.screen.shows("the file changed after its size was reported (" + c.why +
                                 "); no data byte was sent: start again to install the file as "
                                 "it is now; reset the board before the next try, as its envoy "
                                 "still waits for the 40 data bytes"))
        << c.name << "\n"
        << rig.screen.text();
    EXPECT_EQ(rig.dataSent(), 0) << c.name << ": not a byte of the changed file is programmed";
  }
}

TEST(FileChanges, LatestChangedWhileItIsInstalledIsReported) {
  // 20 data bytes, then more than the reader's 64 KB buffer of lines that
  // hold none, then 20 more: the pass reads the last ones from the disk
  // only after the first 20 have gone out.
  std::string filler;
  for (int i = 0; i < 7000; ++i) filler += "S1030000FC\r\n";
  const std::string first = srecordFile(20);
  const std::string head = first.substr(0, first.find("S9"));
  auto longFile = [&](const char* lastByte) {
    std::string tail = srecordFile(20, 0xF814);
    tail.replace(tail.find("\r\n") - 2 - 2, 2, lastByte);  // the tail's first line, last byte
    return head + filler + tail;
  };
  struct Case {
    const char* name;
    std::string before;
    std::function<void(ChangeRig&)> change;
    long sent;          // data bytes that went out
    std::string note;   // what the report says of them
    std::string reset;  // and of the board, when its envoy still waits
  };
  const std::vector<Case> cases{
      {"written over in place, a byte not yet read", longFile("0F"),
       [&](ChangeRig& r) { r.dir.write("LATEST.S19", longFile("EE")); }, 35,
       "35 of its 40 data bytes were sent",
       "; reset the board before the next try, as its envoy still waits for the other 5"},
      {"written over in place, a byte already sent", srecordFile(40),
       [](ChangeRig& r) { r.dir.write("LATEST.S19", withByte(3, "EE")); }, 40,
       "the HC11 holds the bytes that were counted", ""},
      {"replaced by rename", srecordFile(40), [](ChangeRig& r) { r.renameOver(withByte(3, "EE")); },
       40, "the HC11 holds the bytes that were counted", ""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (std::string(c.name).find("rename") != std::string::npos) continue;
#endif
    ChangeRig rig;
    rig.dir.write("LATEST.S19", c.before);
    rig.target.echoDelay[firstData + 9] = 0.5;  // the pass waits here, and the file is saved
    rig.waiter.beforeIdle = [&, done = false]() mutable {
      if (done || rig.dataSent() < 10) return;
      done = true;
      c.change(rig);
    };
    EXPECT_EQ(rig.start(), exitFailure) << c.name << "\n" << rig.screen.text();
    EXPECT_FALSE(rig.screen.shows("Downloading complete")) << c.name;
    EXPECT_TRUE(rig.screen.shows(changedReport)) << c.name << "\n" << rig.screen.text();
    EXPECT_TRUE(
        rig.screen.shows(c.note + ": start again to install the file as it is now" + c.reset))
        << c.name << "\n"
        << rig.screen.text();
    // Once every byte went out the envoy has started the program.
    if (c.reset.empty()) {
      EXPECT_FALSE(rig.screen.shows("reset the board")) << c.name;
    }
    EXPECT_EQ(rig.dataSent(), c.sent) << c.name;
    EXPECT_FALSE(rig.target.isOpen()) << c.name;
  }
}

// A file that fills the EEPROM exactly, saved again as one record: the
// pass reads no more of a record than the EEPROM takes and three characters
// beyond, and those tell whether the record holds more.
TEST(FileChanges, LatestFillingTheEepromSavedAsOneRecord) {
  auto oneRecord = [](int bytes, const std::string& extra) {
    std::string line = "S1FFF800";
    for (char c : srecordData(bytes)) {
      static const char* hex = "0123456789ABCDEF";
      line += hex[(static_cast<unsigned char>(c) >> 4) & 15];
      line += hex[static_cast<unsigned char>(c) & 15];
    }
    return line + extra + "00\r\nS9030000FC\r\n";
  };
  struct Case {
    const char* name;
    std::string file;
    bool installs;
  };
  const std::vector<Case> cases{
      {"the same 2048 bytes", oneRecord(2048, ""), true},
      {"the same 2048 bytes and a lone digit", oneRecord(2048, "7"), true},
      {"2049 bytes", oneRecord(2049, ""), false},
  };
  for (const Case& c : cases) {
    ChangeRig rig;
    rig.dir.write("LATEST.S19", srecordFile(2048));
    rig.onceShown(modePrompt, [&] { rig.dir.write("LATEST.S19", c.file); });
    EXPECT_EQ(rig.start(), c.installs ? exitInstalled : exitFailure) << c.name << "\n"
                                                                     << rig.screen.text();
    EXPECT_EQ(rig.dataSent(), c.installs ? 2048 : 0) << c.name;
    if (!c.installs) {
      EXPECT_TRUE(rig.screen.shows("(it now holds more data bytes than the 2048 counted)"))
          << c.name << "\n"
          << rig.screen.text();
    }
  }
}

}  // namespace
}  // namespace hc11::test::robust
