// Lengths and mnemonics of every opcode against GNU binutils' disassembler
// for the 68HC11 (m68hc11-objdump, Debian package binutils-m68hc1x).
// HC11_OBJDUMP in the environment names another objdump to use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/opcodes.h"

namespace hc11::cpu::test {
namespace {

namespace fs = std::filesystem;

// A non-empty HC11_OBJDUMP wins and is returned without a check that it exists, so a wrong name
// shows up later as a failed command, not as a skipped test. Otherwise the first executable match
// in PATH order is taken.
std::optional<std::string> findObjdump() {
  if (const char* named = std::getenv("HC11_OBJDUMP"); named != nullptr && *named != '\0')
    return named;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "m68hc11-objdump";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// One row of the listing. The address is parsed from the text; the length is filled in afterwards,
// since it depends on the row that follows.
struct Disassembled {
  unsigned address = 0;
  unsigned length = 0;
  std::string mnemonic;  // ".byte" where objdump found no instruction
};

// Disassembles raw bytes as 68HC11 code. Empty on failure, with the reason
// in *error.
std::vector<Disassembled> disassemble(const std::string& objdump,
                                      const std::vector<std::uint8_t>& bytes, std::string* error) {
  // The process id keeps test processes running at the same time out of each other's files. Calls
  // within one process reuse the name, which works because each call removes the directory before
  // it returns.
  const fs::path dir =
      fs::temp_directory_path() / ("hc11cpu_objdump_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path input = dir / "code.bin", output = dir / "listing.txt";
  {
    // The inner block closes the stream, which flushes the bytes to disk before objdump opens the
    // file.
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Standard error goes into the listing too, so that objdump's own message can be quoted in
  // *error when the command fails.
  const std::string command = "'" + objdump + "' -D -b binary -m m68hc11 '" + input.string() +
                              "' > '" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream listing(output);
  // The listing is copied into memory here because the directory holding it is deleted before the
  // status is looked at.
  std::stringstream text;
  text << listing.rdbuf();
  fs::remove_all(dir);
  if (status != 0) {
    *error = "objdump failed: " + text.str();
    return {};
  }

  // "   1e:\t41          \t.byte\t0x41"; lines for the rest of a long
  // instruction's bytes have no mnemonic column.
  static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+))");
  std::vector<Disassembled> result;
  std::string row;
  while (std::getline(text, row)) {
    std::smatch match;
    // Headings and continuation rows fail the match and are dropped. The bytes of a continuation
    // row still count, because lengths come from the distance between addresses.
    if (!std::regex_search(row, match, line)) continue;
    Disassembled entry;
    entry.address = static_cast<unsigned>(std::stoul(match[1].str(), nullptr, 16));
    entry.mnemonic = match[2].str();
    result.push_back(entry);
  }
  // Each entry reaches to the next one's address and the last to the end of the input: entries at
  // 0 and 2 in five bytes get lengths 2 and 3.
  for (std::size_t i = 0; i < result.size(); ++i)
    result[i].length =
        (i + 1 < result.size() ? result[i + 1].address : static_cast<unsigned>(bytes.size())) -
        result[i].address;
  if (result.empty()) *error = "no instructions in objdump output: " + text.str();
  return result;
}

// Where binutils spells a mnemonic differently.
std::string objdumpSpelling(std::string_view mnemonic) {
  if (mnemonic == "test") return "bgnd";  // binutils shares the 68HC12 opcode table
  return std::string(mnemonic);
}

// What one opcode should look like in the listing. The address is the offset of its first byte,
// prefix included, in the byte stream the test builds.
struct Expected {
  unsigned address;
  unsigned length;
  std::string mnemonic;
  std::string label;  // hex bytes of the opcode, for messages
};

std::string label(Page page, unsigned opcode) {
  char text[8];
  if (page == Page::page1)
    std::snprintf(text, sizeof text, "%02X", opcode);
  else
    std::snprintf(text, sizeof text, "%02X %02X", pagePrefix(page), opcode);
  return text;
}

// A failed ASSERT returns from this helper at once, so the count comparison at the end is reached
// only when all the compared addresses and lengths agree.
void compare(const std::vector<Disassembled>& got, const std::vector<Expected>& expected) {
  std::size_t i = 0;
  for (; i < expected.size() && i < got.size(); ++i) {
    const Expected& want = expected[i];
    const Disassembled& have = got[i];
    // After the first disagreement objdump is out of step; stop there.
    ASSERT_EQ(have.address, want.address) << "opcode " << want.label;
    ASSERT_EQ(have.length, want.length)
        << "opcode " << want.label << " (objdump: " << have.mnemonic << ")";
    EXPECT_EQ(have.mnemonic, want.mnemonic) << "opcode " << want.label;
  }
  EXPECT_EQ(got.size(), expected.size());
}

class ObjdumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objdump_ = findObjdump();
    // Skipping in SetUp keeps the test body from running, which is what lets the tests dereference
    // objdump_ without checking it.
    if (!objdump_)
      GTEST_SKIP() << "m68hc11-objdump not found (Debian package binutils-m68hc1x); set "
                      "HC11_OBJDUMP or PATH";
  }
  std::optional<std::string> objdump_;
};

TEST_F(ObjdumpTest, EveryLegalOpcodeHasTheSameLengthAndMnemonic) {
  std::vector<std::uint8_t> bytes;
  std::vector<Expected> expected;
  for (Page page : {Page::page1, Page::page2, Page::page3, Page::page4}) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
      const OpcodeInfo& info = opcodeInfo(page, static_cast<std::uint8_t>(opcode));
      if (!info.legal()) continue;
      // The entry is recorded before its bytes are appended, so bytes.size() is still the offset
      // where the instruction starts. LDY immediate, length 4, then becomes 18 CE 21 21.
      expected.push_back({static_cast<unsigned>(bytes.size()), info.length,
                          objdumpSpelling(info.mnemonic), label(page, opcode)});
      if (page != Page::page1) bytes.push_back(pagePrefix(page));
      bytes.push_back(static_cast<std::uint8_t>(opcode));
      // Operand bytes that are not themselves prefixes or opcodes of note.
      while (bytes.size() < expected.back().address + info.length) bytes.push_back(0x21);
    }
  }
  EXPECT_EQ(expected.size(), 308u);
  std::string error;
  const auto got = disassemble(*objdump_, bytes, &error);
  ASSERT_FALSE(got.empty()) << error;
  compare(got, expected);
}

TEST_F(ObjdumpTest, IllegalOpcodesAreNotInstructionsForObjdumpEither) {
  std::vector<std::uint8_t> bytes;
  std::vector<Expected> expected;
  for (Page page : {Page::page1, Page::page2, Page::page3, Page::page4}) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
      if (opcodeInfo(page, static_cast<std::uint8_t>(opcode)).legal()) continue;
      // On page 1 these three values are prefixes. Emitted alone, they would be read together with
      // the byte after them and put the listing out of step.
      if (page == Page::page1 && (opcode == 0x18 || opcode == 0x1A || opcode == 0xCD)) continue;
      // No operand bytes follow an illegal opcode, so the expected row covers just the opcode, or
      // the prefix and opcode together.
      const unsigned length = page == Page::page1 ? 1 : 2;
      expected.push_back(
          {static_cast<unsigned>(bytes.size()), length, ".byte", label(page, opcode)});
      if (page != Page::page1) bytes.push_back(pagePrefix(page));
      bytes.push_back(static_cast<std::uint8_t>(opcode));
    }
  }
  std::string error;
  const auto got = disassemble(*objdump_, bytes, &error);
  ASSERT_FALSE(got.empty()) << error;
  compare(got, expected);
}

}  // namespace
}  // namespace hc11::cpu::test
