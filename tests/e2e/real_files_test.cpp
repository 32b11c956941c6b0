// Files made the way users make them, by m68hc11-as/ld/objcopy and
// srec_cat at test time, through the real kavlen in a terminal against
// hc11sim: the recipes of the README put every byte at its own address, a
// file that would not gets the size report's note, and the command-line and
// port texts a new user meets first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "support/e2e_rig.h"

namespace hc11::e2e {
namespace {

bool have(const char* tools) {
  return std::system(
             ("for t in " + std::string(tools) + "; do command -v $t >/dev/null || exit 1; done")
                 .c_str()) == 0;
}

#define NEED_BINUTILS()                                                                \
  if (!have("m68hc11-as m68hc11-ld m68hc11-objcopy"))                                  \
  GTEST_SKIP() << "m68hc11-as, m68hc11-ld or m68hc11-objcopy missing (Debian package " \
                  "binutils-m68hc1x)"
#define NEED_SREC_CAT() \
  if (!have("srec_cat")) GTEST_SKIP() << "srec_cat missing (Debian package srecord)"

// A small program that stays where it is, some data after it, and (with
// `vectors`) a vector table at FFD6 whose every vector points at it.
std::string programSource(bool vectors) {
  std::string s =
      "        .sect .text\n"
      "        .globl start\n"
      "start:  lds     #0x00FF\n"
      "stay:   bra     stay\n"
      "data:   .ascii  \"every byte at its own address, by the records\"\n";
  if (vectors) {
    s += "        .sect .vectors\n";
    for (int i = 0; i < 21; ++i) s += "        .word   start\n";
  }
  return s;
}

// Assembles and links `source` in `dir` into prog.elf, code at `text`.
void buildProgram(const std::string& dir, const std::string& source, const char* text) {
  writeFile(dir + "/prog.s", source);
  const std::string cmd = "cd '" + dir + "' && m68hc11-as -o prog.o prog.s && m68hc11-ld -Ttext " +
                          text + " --section-start .vectors=0xFFD6 -e start -o prog.elf prog.o";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void run(const std::string& dir, const std::string& command) {
  const std::string cmd = "cd '" + dir + "' && " + command;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The bytes the S1, S2 and S3 records of `srec` put at each address of the
// window from `start`, FF where they put none.
std::vector<std::uint8_t> byAddress(const std::string& srec, unsigned start, std::size_t size) {
  std::vector<std::uint8_t> window(size, 0xFF);
  std::istringstream lines(srec);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3') continue;
    const std::size_t addressDigits = static_cast<std::size_t>(line[1] - '0' + 1) * 2;
    const unsigned count = static_cast<unsigned>(std::stoul(line.substr(2, 2), nullptr, 16));
    unsigned address =
        static_cast<unsigned>(std::stoul(line.substr(4, addressDigits), nullptr, 16));
    const std::size_t dataBytes = count - addressDigits / 2 - 1;
    for (std::size_t i = 0; i < dataBytes; ++i, ++address) {
      const auto value = std::stoul(line.substr(4 + addressDigits + 2 * i, 2), nullptr, 16);
      if (address >= start && address < start + size)
        window[address - start] = static_cast<std::uint8_t>(value);
    }
  }
  return window;
}

// The README's files are made in the sim's directory, before the run.
const RigSetup onChip{.target = Target::chip, .noSource = true};
const RigSetup onModel{.noSource = true};

// A soft-programmed installation of the LATEST.S19 in place, ESC at the
// end; the exit status. The size report must carry no note.
int install(Rig& rig) {
  const int status = rig.installWith("s");
  EXPECT_EQ(rowsContaining(rig.session->screen(), "Note:"), 0) << rig.session->dump();
  return status;
}

// README: a program with a vector table, through objcopy with the gaps
// filled.
TEST(RealFiles, ObjcopyWithGapFillInstallsByAddress) {
  NEED_BINUTILS();
  Rig rig(onChip);
  buildProgram(rig.sim.directory(), programSource(true), "0xF800");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf asis.s19");
  run(rig.sim.directory(),
      "m68hc11-objcopy -O srec --gap-fill 0xff --pad-to 0x10000 prog.elf LATEST.S19");
  EXPECT_EQ(install(rig), 0);
  EXPECT_TRUE(rig.session->screen().contains("Downloading complete. 2048 bytes installed."))
      << rig.session->dump();
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  const auto expected = byAddress(readFile(rig.sim.file("asis.s19")), rig.base(), rig.capacity());
  EXPECT_EQ(expected[0x7FE], 0xF8) << "the reference holds the program's reset vector";
  EXPECT_EQ(rig.sim.dump(), expected);
}

// README: the same file through srec_cat, filled to the end of the window.
TEST(RealFiles, SrecCatFillInstallsByAddress) {
  NEED_BINUTILS();
  NEED_SREC_CAT();
  Rig rig(onChip);
  buildProgram(rig.sim.directory(), programSource(true), "0xF800");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf asis.s19");
  run(rig.sim.directory(),
      "srec_cat asis.s19 -fill 0xFF 0xF800 0x10000 -o LATEST.S19 -motorola -crlf "
      "-execution-start-address=0xF800");
  EXPECT_EQ(install(rig), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  EXPECT_EQ(rig.sim.dump(),
            byAddress(readFile(rig.sim.file("asis.s19")), rig.base(), rig.capacity()));
}

// README: a binary image through srec_cat. With its defaults srec_cat
// writes LF line ends and no S9, and the one refusal names one command that
// mends both; after it, or made again with them, the program installs, and
// being short of FFD6 it gets the envoy's default vector list.
TEST(RealFiles, SrecCatFromABinaryImage) {
  const char* mendBoth =
      "srec_cat LATEST.S19 -o LATEST.S19 -motorola -crlf -execution-start-address=0xF800";
  NEED_BINUTILS();
  NEED_SREC_CAT();
  Rig rig(onChip);
  buildProgram(rig.sim.directory(), programSource(false), "0xF800");
  run(rig.sim.directory(), "m68hc11-objcopy -O binary prog.elf prog.bin");
  run(rig.sim.directory(), "srec_cat prog.bin -binary -offset 0xF800 -o LATEST.S19");
  {
    auto& s = rig.start();
    ASSERT_TRUE(rig.shows("Hit any key to return to system"));
    // The report breaks between words; read it as one text.
    std::string text;
    for (const auto& line : s.allLines()) text += line + " ";
    for (const char* words : {"LF alone", "none is an S9 record", mendBoth})
      EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    EXPECT_EQ(text.find("unix2dos"), std::string::npos)
        << "unix2dos alone would leave it without its S9 record\n"
        << text;
    s.sendKeys("x");
    EXPECT_EQ(rig.finish(), 1);
  }
  const std::string image = readFile(rig.sim.file("prog.bin"));
  // The command the report prints, as printed; then the README's recipe.
  run(rig.sim.directory(), mendBoth);
  EXPECT_EQ(install(rig), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow(image));
  run(rig.sim.directory(),
      "srec_cat prog.bin -binary -offset 0xF800 -o LATEST.S19 -motorola -crlf "
      "-execution-start-address=0xF800");
  EXPECT_EQ(install(rig), 0);
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  // The image by address, and the envoy's default vector list.
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow(image));
  EXPECT_EQ(rig.sim.dump()[0], 0x8E) << "the program's first byte is at F800";
}

// The two refusals one at a time, each mended as its report says: LF line
// ends by unix2dos, a missing S9 by the line the report names.
TEST(RealFiles, EachRefusalsFixMendsTheFile) {
  NEED_BINUTILS();
  NEED_SREC_CAT();
  if (!have("unix2dos")) GTEST_SKIP() << "unix2dos missing (Debian package dos2unix)";
  struct Case {
    const char* options;
    const char* named;
    const char* fix;
  };
  for (const Case& c :
       {Case{"-execution-start-address=0xF800", "unix2dos LATEST.S19", "unix2dos -q LATEST.S19"},
        Case{"-crlf", "such as S903F80004", "printf 'S903F80004\\r\\n' >>LATEST.S19"}}) {
    Rig rig(onModel);
    buildProgram(rig.sim.directory(), programSource(false), "0xF800");
    run(rig.sim.directory(), "m68hc11-objcopy -O binary prog.elf prog.bin");
    run(rig.sim.directory(),
        std::string("srec_cat prog.bin -binary -offset 0xF800 -o LATEST.S19 ") + c.options);
    auto& s = rig.start();
    ASSERT_TRUE(rig.shows("Hit any key to return to system"));
    // The report breaks between words; read it as one text.
    std::string text;
    for (const auto& line : s.allLines()) text += line + " ";
    EXPECT_NE(text.find(c.named), std::string::npos) << c.options << "\n" << s.dump();
    s.sendKeys("x");
    EXPECT_EQ(rig.finish(), 1);
    run(rig.sim.directory(), c.fix);
    EXPECT_EQ(install(rig), 0) << c.options;
    ASSERT_TRUE(rig.sim.waitForLog("host closed the port"));
    const std::string image = readFile(rig.sim.file("prog.bin"));
    const auto dump = rig.sim.dump();
    ASSERT_GE(dump.size(), image.size());
    EXPECT_EQ(std::string(dump.begin(), dump.begin() + static_cast<long>(image.size())), image)
        << c.options;
  }
}

// A vector table after the code, as objcopy writes it without --gap-fill:
// the note, in the terminal, names the vector record's line. ESC leaves.
TEST(RealFiles, GapFileShowsTheNote) {
  NEED_BINUTILS();
  Rig rig(onChip);
  buildProgram(rig.sim.directory(), programSource(true), "0xF800");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf LATEST.S19");
  const std::string srec = readFile(rig.sim.file("LATEST.S19"));
  const int vectorLine =
      countOccurrences(std::string_view(srec).substr(0, srec.find("S113FFD6")), "\n") + 1;
  auto& s = rig.start();
  ASSERT_TRUE(rig.shows(modePrompt));
  EXPECT_TRUE(s.screen().contains("    Note: the bytes will not go to the addresses in the file."))
      << s.dump();
  EXPECT_TRUE(s.screen().contains("    Line " + std::to_string(vectorLine) +
                                  " is for FFD6, after a gap; its bytes would go to"))
      << s.dump();
  EXPECT_TRUE(s.screen().contains(
      "    srec_cat IN -fill 0xFF 0xF800 -maximum-address IN -o LATEST.S19 -crlf"))
      << s.dump();
  const Cell* warning = findCell(s, "    Note: the bytes", 10);
  ASSERT_NE(warning, nullptr) << s.dump();
  EXPECT_EQ(warning->fg, 14);
  EXPECT_NE(findCell(s, "    Note: the bytes", 4)->fg, 14);
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 3);
}

// Code that starts above the window's start: the note, and its own command
// mends the file, which then installs by address.
TEST(RealFiles, TheNotesCommandMendsTheFile) {
  NEED_BINUTILS();
  NEED_SREC_CAT();
  Rig rig(onModel);  // the protocol model: nothing runs from F800, which holds FF
  buildProgram(rig.sim.directory(), programSource(false), "0xF810");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf IN");
  run(rig.sim.directory(), "cp IN LATEST.S19");
  {
    auto& s = rig.start();
    ASSERT_TRUE(rig.shows(modePrompt));
    EXPECT_TRUE(s.screen().contains(
        "    Line 2, the first data record, is for F810; its bytes would go to F800 on."))
        << s.dump();
    s.sendKeys("\x1b");
    EXPECT_EQ(rig.finish(), 3);
  }
  run(rig.sim.directory(), "srec_cat IN -fill 0xFF 0xF800 -maximum-address IN -o LATEST.S19 -crlf");
  EXPECT_EQ(install(rig), 0);
  ASSERT_TRUE(rig.sim.waitForLog("host closed the port"));
  EXPECT_EQ(rig.sim.dump(), byAddress(readFile(rig.sim.file("IN")), rig.base(), rig.capacity()));
}

// README: tormid, filled to the end of its 512 bytes.
TEST(RealFiles, TormidSrecCatFillInstallsByAddress) {
  NEED_BINUTILS();
  NEED_SREC_CAT();
  Rig rig(RigSetup{.tormid = true, .noSource = true});
  buildProgram(rig.sim.directory(), programSource(false), "0xB610");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf asis.s19");
  run(rig.sim.directory(),
      "srec_cat asis.s19 -fill 0xFF 0xB600 0xB800 -o LATEST.S19 -motorola -crlf "
      "-execution-start-address=0xB600");
  EXPECT_EQ(install(rig), 0);
  EXPECT_TRUE(rig.session->screen().contains("Downloading complete. 512 bytes installed."))
      << rig.session->dump();
  ASSERT_TRUE(rig.sim.waitForLog("host closed the port"));
  EXPECT_EQ(rig.sim.dump(),
            byAddress(readFile(rig.sim.file("asis.s19")), rig.base(), rig.capacity()));
}

TEST(CommandLineInTheTerminal, HelpAndVersion) {
  Rig rig(onModel);
  for (const char* arg : {"--help", "-h"}) {
    auto& s = rig.start({arg});
    EXPECT_EQ(rig.finish(), 0) << arg;
    EXPECT_TRUE(
        s.screen().contains("Usage: kavlen [2]    install LATEST.S19 through COM1, or COM2 with 2"))
        << s.dump();
    EXPECT_TRUE(s.screen().contains(
        "More: man kavlen (man/kavlen.1 in the source tree) and README.md there."))
        << s.dump();
  }
  {
    auto& s = rig.start({"/?"});
    EXPECT_EQ(rig.finish(), 0);
    EXPECT_TRUE(s.screen().contains(
        "KAVLEN.EXE - a program for installing software in Motorola HC11E2 or similar"))
        << s.dump();
    EXPECT_TRUE(s.screen().contains("    installation of user software.")) << s.dump();
  }
  auto& s = rig.start({"--version"});
  EXPECT_EQ(rig.finish(), 0);
  const auto lines = s.allLines();
  int versionLines = 0;
  for (const auto& line : lines)
    if (line.rfind("kavlen ", 0) == 0) ++versionLines;
  EXPECT_EQ(versionLines, 1) << s.dump();
  EXPECT_FALSE(s.screen().contains("Ready to install")) << s.dump();
}

TEST(PortInTheTerminal, TheMissingPortScreenNamesTheDeviceAndTheVariable) {
  Rig rig(RigSetup{.source = "S104F800AA04\r\nS903F80004\r\n"});
  const std::string missing = rig.sim.file("no-such-port");
  auto& s = rig.start({}, {{"HC11_COM1", missing}});
  ASSERT_TRUE(rig.shows(modePrompt));
  s.sendKeys("s");
  ASSERT_TRUE(rig.shows(exitPrompt));
  // The two lines of old, word for word, then the one that names the device.
  const auto lines = s.allLines();
  const auto at =
      std::find(lines.begin(), lines.end(),
                "DOS cannot locate a port called COM1:, perhaps because of a software or bus");
  ASSERT_NE(at, lines.end()) << s.dump();
  ASSERT_LT(at + 2, lines.end());
  EXPECT_EQ(*(at + 1),
            "conflict. Rebooting the computer may fix the problem if COM1: actually exists.");
  // The temporary path is long; the line breaks between words.
  std::string named = *(at + 2);
  if (at + 3 < lines.end() && !(at + 3)->empty()) named += " " + *(at + 3);
  EXPECT_EQ(named, "COM1 here is " + missing + "; set HC11_COM1 to name another device.")
      << s.dump();
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 1);
}

}  // namespace
}  // namespace hc11::e2e
