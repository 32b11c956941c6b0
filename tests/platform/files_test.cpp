// Files in the current directory: the text-line rules, names in any case,
// binary reading and the error codes.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/posix/files_posix.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// Collects lines until readLine throws, so the error code, not a flag or an empty line, marks the
// end. The file is written as t.txt but opened as T.TXT, so each case also needs the lookup to
// ignore case.
std::vector<std::string> readAll(const std::string& content, ErrorCode* endCode = nullptr) {
  TempDir dir;
  dir.write("t.txt", content);
  PosixFiles files(dir.path().string());
  // Outside the try, so a failed open reaches the caller instead of passing for an empty file.
  auto f = files.openText("T.TXT");
  std::vector<std::string> lines;
  try {
    for (;;) lines.push_back(f->readLine());
  } catch (const PlatformFailure& e) {
    if (endCode) *endCode = e.code;
  }
  return lines;
}

TEST(TextFile, LineRules) {
  // Strings holding a NUL give their length, or they would be cut off there. The Ctrl-Z literal is
  // split because \x1Ab would read as one longer hex escape. In "a\r\r\nb" the first CR ends "a",
  // the CR LF pair then ends an empty line, and "b" ends with the file.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\n", {"a\nb"}},            // a lone LF stays in the line
      {"a\n\rb\r\nc", {"a\n\rb", "c"}},  // and so does a CR right after it
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\0b\r\n", 5), {"ab"}},      // NUL dropped
      {std::string("a\r\0\nb", 5), {"a", "b"}},  // a NUL between CR and LF too
      {"a\r\n\x1A"
       "b\r\n",
       {"a"}},  // Ctrl-Z ends the file
      {"a\x1A", {"a"}},
      {"last", {"last"}},  // no line end at the end
      {"", {}},
  };
  for (const auto& [content, lines] : cases) {
    // Reset for each case, so a 62 left from the one before cannot pass.
    ErrorCode code = 0;
    EXPECT_EQ(readAll(content, &code), lines) << content;
    EXPECT_EQ(code, 62) << "a read past the end fails with 62";
  }
}

TEST(TextFile, RewindStartsAgain) {
  TempDir dir;
  dir.write("latest.S19", "one\r\ntwo\r\n");
  PosixFiles files(dir.path().string());
  auto f = files.openText("LATEST.s19");
  EXPECT_EQ(f->readLine(), "one");
  EXPECT_EQ(f->readLine(), "two");
  EXPECT_THROW(f->readLine(), PlatformFailure);
  // Rewinding after the failed read must clear the end state as well as the line count.
  f->rewind();
  EXPECT_EQ(f->lineNumber(), 0);
  EXPECT_EQ(f->readLine(), "one");
  EXPECT_EQ(f->lineNumber(), 1);
}

TEST(Files, NamesMatchInAnyCaseAndTheExactNameWins) {
  TempDir dir;
  dir.write("KAVLEN.bin", "upper");
  dir.write("kavlen.BIN", "exact");
  PosixFiles files(dir.path().string());
  auto f = files.openBinary("kavlen.BIN");
  EXPECT_EQ(f->readByte(), 'e');
  TempDir other;
  other.write("KAVLEN.bin", "upper");
  auto g = PosixFiles(other.path().string()).openBinary("kavlen.BIN");
  EXPECT_EQ(g->readByte(), 'u') << "the one name there is, in any case";
}

#ifndef _WIN32  // a Windows directory cannot hold two names that differ only in case
// The exact name, else the only name that differs from it in case; with two
// or more of those and not the exact one, none is taken.
TEST(Files, NamesInOtherCasesAreTakenOnlyWithoutAGuess) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // each holds its own name
    std::string opened;                // empty: refused with 53
  };
  const std::vector<Case> cases{
      {"the exact name beside another", {"LATEST.S19", "latest.s19"}, "LATEST.S19"},
      {"the exact name beside two others",
       {"latest.s19", "LATEST.S19", "Latest.S19"},
       "LATEST.S19"},
      {"one other name alone", {"latest.s19"}, "latest.s19"},
      {"two other names", {"latest.s19", "Latest.S19"}, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& n : c.present) dir.write(n, n + "\r\n");
    PosixFiles files(dir.path().string());
    std::vector<std::string> sorted = c.present;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files.namesLike("LATEST.S19"), sorted) << c.name;
    if (!c.opened.empty()) {
      EXPECT_EQ(files.openText("LATEST.S19")->readLine(), c.opened) << c.name;
      continue;
    }
    try {
      files.openText("LATEST.S19");
      ADD_FAILURE() << c.name << ": one of them was opened";
    } catch (const PlatformFailure& e) {
      EXPECT_EQ(e.code, 53) << c.name;
      EXPECT_EQ(e.detail,
                "no file is named LATEST.S19 exactly, and Latest.S19 and latest.s19 differ from it "
                "only in case")
          << c.name;
    }
  }
  TempDir empty;
  EXPECT_TRUE(PosixFiles(empty.path().string()).namesLike("LATEST.S19").empty());
}
#endif

TEST(Files, OpenErrors) {
  TempDir dir;
  PosixFiles files(dir.path().string());
  auto codeOf = [&](const std::string& name) {
    try {
      files.openText(name);
    } catch (const PlatformFailure& e) {
      return e.code;
    }
    // Zero stands for an open that succeeded.
    return ErrorCode{0};
  };
  EXPECT_EQ(codeOf("latest.s19"), 53);
  std::filesystem::create_directory(dir.path() / "latest.s19");
  EXPECT_EQ(codeOf("latest.s19"), 75) << "a directory is not a file to read";
  // A missing directory must not throw here, outside the try; the error is expected from the open.
  PosixFiles gone((dir.path() / "no-such-dir").string());
  try {
    gone.openText("latest.s19");
    FAIL();
  } catch (const PlatformFailure& e) {
    EXPECT_EQ(e.code, 76);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kavlen.BIN"));
  EXPECT_THROW(files.openBinary("kavlen.BIN"), PlatformFailure);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kavlen.BIN")) << "opening never creates";
}

TEST(BinaryFile, EndIsSeenOnlyByAReadPastIt) {
  TempDir dir;
  dir.write("b", std::string("\x00\x1A", 2));
  PosixFiles files(dir.path().string());
  auto f = files.openBinary("b");
  EXPECT_EQ(f->readByte(), 0x00);
  EXPECT_EQ(f->readByte(), 0x1A) << "Ctrl-Z is data in a binary file";
  // Both bytes are consumed, yet the end shows only after a third read comes back empty.
  EXPECT_FALSE(f->atEnd());
  EXPECT_FALSE(f->readByte());
  EXPECT_TRUE(f->atEnd());
}

}  // namespace
}  // namespace hc11::test
