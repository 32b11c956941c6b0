// Files in the current directory: the text-line rules, names in any case,
// binary reading and the error codes.
#include <gtest/gtest.h>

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
  // The first byte tells the files apart: 'e' from "exact", 'u' from "upper".
  EXPECT_EQ(f->readByte(), 'e');
  auto g = files.openBinary("Kavlen.Bin");
  // Neither name matches exactly here, so either file will do.
  ASSERT_TRUE(g->readByte());
}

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
