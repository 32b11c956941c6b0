// Files made the way users make them, by m68hc11-as/ld/objcopy and
// srec_cat at test time, through the real kavlen in a terminal against
// hc11sim: the recipes of the README put every byte at its own address, a
// file that would not gets the size report's note, and the command-line and
// port texts a new user meets first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
std::string programSource(bool vectors, int vectorCount = 21) {
  std::string s =
      "        .sect .text\n"
      "        .globl start\n"
      "start:  lds     #0x00FF\n"
      "stay:   bra     stay\n"
      "data:   .ascii  \"every byte at its own address, by the records\"\n";
  if (vectors) {
    s += "        .sect .vectors\n";
    for (int i = 0; i < vectorCount; ++i) s += "        .word   start\n";
  }
  return s;
}

// Assembles and links `source` in `dir` into prog.elf, code at `text`, a
// section .vectors at `vectors`.
void buildProgram(const std::string& dir, const std::string& source, const char* text,
                  const char* vectors = "0xFFD6") {
  writeFile(dir + "/prog.s", source);
  const std::string cmd = "cd '" + dir + "' && m68hc11-as -o prog.o prog.s && m68hc11-ld -Ttext " +
                          text + " --section-start .vectors=" + vectors +
                          " -e start -o prog.elf prog.o";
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

// The count of "Downloading complete. N bytes installed." on the screen.
long installedCount(Rig& rig) {
  const std::string marker = "Downloading complete. ";
  for (const auto& line : rig.session->allLines())
    if (line.rfind(marker, 0) == 0) return std::stol(line.substr(marker.size()));
  ADD_FAILURE() << "no end line\n" << rig.session->dump();
  return 0;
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
  EXPECT_TRUE(
      s.screen().contains("    srec_cat LATEST.S19 -fill 0xFF 0xF800 0x10000 -o LATEST.S19 -crlf"))
      << s.dump();
  const Cell* warning = findCell(s, "    Note: the bytes", 10);
  ASSERT_NE(warning, nullptr) << s.dump();
  EXPECT_EQ(warning->fg, 14);
  EXPECT_NE(findCell(s, "    Note: the bytes", 4)->fg, 14);
  s.sendKeys("\x1b");
  EXPECT_EQ(rig.finish(), 3);
}

// README: code that starts above the window's start, filled from F800 up
// to the end of its data; the file then installs by address.
TEST(RealFiles, MaximumAddressFillInstallsByAddress) {
  NEED_BINUTILS();
  NEED_SREC_CAT();
  Rig rig(onChip);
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
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  // The data by address from F800, and the envoy's default vector list.
  const auto window = byAddress(readFile(rig.sim.file("IN")), rig.base(), rig.capacity());
  const std::string data(window.begin(), window.begin() + installedCount(rig));
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow(data));
  EXPECT_EQ(rig.sim.dump()[0x10], 0x8E) << "the program's first byte is at F810";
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

// One S-record of `type` ('1' to '3') for `bytes` at `address`, CR LF.
std::string record(char type, unsigned address, const std::string& bytes) {
  const int addressBytes = type - '0' + 1;
  std::string body;
  for (int i = addressBytes - 1; i >= 0; --i) body += static_cast<char>(address >> (8 * i));
  body += bytes;
  const auto count = static_cast<unsigned char>(body.size() + 1);
  unsigned sum = count;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text = std::string("S") + type + digits[count >> 4] + digits[count & 15];
  for (const char c : body) {
    const auto b = static_cast<unsigned char>(c);
    sum += b;
    text += {digits[b >> 4], digits[b & 15]};
  }
  const auto check = static_cast<unsigned char>(~sum);
  return text + digits[check >> 4] + digits[check & 15] + "\r\n";
}

// `file` without its last line, the S9 record.
std::string withoutEnd(const std::string& file) {
  const auto end = file.rfind("S9");
  return file.substr(0, end);
}

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A file shape that gets the size report's note, how the test makes it, and
// what the note must say.
struct NoteShape {
  const char* name;
  bool tormid;
  bool binutils;  // made by m68hc11-as, -ld and -objcopy
  std::function<void(const std::string& dir)> make;
  std::vector<std::string> noteHas;  // rows of the note, or their beginnings
  bool command;                      // the note gives a command to run
};

void PrintTo(const NoteShape& c, std::ostream* os) { *os << c.name; }

void writeSource(const std::string& dir, const std::string& text) {
  writeFile(dir + "/LATEST.S19", text);
}

// Links the program with `text` and `vectors` (none for nullptr) and writes
// LATEST.S19 as objcopy does, then runs `after` on it (sed, tr, ...).
std::function<void(const std::string&)> linked(const char* text, const char* vectors,
                                               int vectorCount = 21, std::string after = "") {
  return [=](const std::string& dir) {
    buildProgram(dir, programSource(vectors != nullptr, vectorCount), text,
                 vectors != nullptr ? vectors : "0xFFD6");
    run(dir, "m68hc11-objcopy -O srec prog.elf LATEST.S19");
    if (!after.empty()) run(dir, after);
  };
}

const std::string readmeName = "(README: \"Making LATEST.S19\")";

class NoteShapeTest : public ::testing::TestWithParam<NoteShape> {};

// Each shape's note, read off the terminal at the mode prompt with every
// row on the 25-row screen; its command run as printed; the file it makes
// installed on the emulated chip: each byte at its own address. A shape that
// cannot be mended so gets no command.
TEST_P(NoteShapeTest, TheNotesAdviceInstallsEveryByteAtItsAddress) {
  const NoteShape& c = GetParam();
  if (c.binutils) NEED_BINUTILS();
  Rig rig(RigSetup{.tormid = c.tormid, .target = Target::chip, .noSource = true});
  const std::string dir = rig.sim.directory();
  c.make(dir);
  const std::string original = readFile(rig.sim.file("LATEST.S19"));
  std::vector<std::string> note;
  {
    auto& s = rig.start();
    ASSERT_TRUE(rig.shows(modePrompt));
    const auto rows = s.screenLines();
    const auto first = std::find(rows.begin(), rows.end(),
                                 "    Note: the bytes will not go to the addresses in the file.");
    ASSERT_NE(first, rows.end()) << "the note's first row is not on the screen\n" << s.dump();
    const auto end = std::find(
        first, rows.end(), "Actual EEPROM readout will be shown below as programming progresses.");
    ASSERT_NE(end, rows.end()) << s.dump();
    note.assign(first, end - 1);  // the introduction's empty row before it
    s.sendKeys("\x1b");
    EXPECT_EQ(rig.finish(), 3);
  }
  const std::string shown = ::testing::PrintToString(note);
  for (const std::string& row : c.noteHas)
    EXPECT_TRUE(std::any_of(note.begin(), note.end(),
                            [&](const std::string& r) { return r.rfind(row, 0) == 0; }))
        << row << "\n"
        << shown;
  const auto command = std::find_if(note.begin(), note.end(), [](const std::string& r) {
    return r.rfind("    srec_cat ", 0) == 0 || r.rfind("    tr ", 0) == 0;
  });
  if (!c.command) {
    for (const std::string& row : note) EXPECT_EQ(row.find("srec_cat"), std::string::npos) << shown;
    return;
  }
  ASSERT_NE(command, note.end()) << shown;
  NEED_SREC_CAT();
  // The rows as they stand, a shell joining those that end in a backslash.
  std::string script;
  for (auto row = command; row != note.end(); ++row) script += row->substr(4) + "\n";
  writeFile(dir + "/note.sh", script);
  run(dir, "sh note.sh 2>note.err");
  EXPECT_EQ(install(rig), 0) << script;
  ASSERT_TRUE(rig.sim.waitForLog("program started")) << rig.sim.log();
  // The window by the original's records, a later record's byte in place of
  // an earlier one's; nothing of it lies beyond what was installed.
  const auto window = byAddress(upperCased(original), rig.base(), rig.capacity());
  const long count = installedCount(rig);
  ASSERT_GT(count, 0);
  for (std::size_t i = static_cast<std::size_t>(count); i < window.size(); ++i)
    ASSERT_EQ(window[i], 0xFF) << "cell " << i << " was left out\n" << script;
  EXPECT_EQ(rig.sim.dump(), rig.expectedWindow(std::string(window.begin(), window.begin() + count)))
      << script;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NoteShapeTest,
    ::testing::Values(
        // Records inside the window, with gaps or out of order. The first is
        // the README's example of the command.
        NoteShape{"VectorTableAfterTheCode",
                  false,
                  true,
                  linked("0xF800", "0xFFD6"),
                  {"    Press [ESC] and fill from F800 with FF " + readmeName + ":",
                   "    srec_cat LATEST.S19 -fill 0xFF 0xF800 0x10000 -o LATEST.S19 -crlf"},
                  true},
        NoteShape{"CodeAboveTheWindowStart",
                  false,
                  true,
                  linked("0xF810", nullptr),
                  {"    Line 2, the first data record, is for F810; its bytes would go to F800 on.",
                   "    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF8"},
                  true},
        NoteShape{"LowerCase",
                  false,
                  true,
                  linked("0xF800", "0xFFD6", 21, "tr A-Z a-z <LATEST.S19 >l && mv l LATEST.S19"),
                  {"    tr a-z A-Z <LATEST.S19 | srec_cat - -fill 0xFF 0xF800 0x10000"},
                  true},
        NoteShape{"WrongChecksums",
                  false,
                  false,
                  [](const std::string& dir) {
                    std::string vectors = record('1', 0xFFFE, std::string("\xF8\x00", 2));
                    vectors.replace(vectors.size() - 4, 2,
                                    vectors.substr(vectors.size() - 4, 2) == "00" ? "01" : "00");
                    writeSource(dir,
                                record('1', 0xF800, quietProgram(20)) + vectors + "S903F80004\r\n");
                  },
                  {"    srec_cat -ignore-checksums LATEST.S19 -fill 0xFF 0xF800 0x10000"},
                  true},
        NoteShape{"Overlap",
                  false,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, withoutEnd(test::srecords(quietProgram(40), 0xF800)) +
                                         test::srecords(std::string("\xAA\xBB\xCC\xDD"), 0xF810));
                  },
                  {"    Written twice: F810-F813; the command keeps the later line's bytes.",
                   "    srec_cat -multiple LATEST.S19 -fill 0xFF 0xF800 0xF828"},
                  true},
        NoteShape{"S2Records",
                  false,
                  false,
                  [](const std::string& dir) {
                    const std::string p = quietProgram(40);
                    writeSource(dir, record('2', 0xF800, p.substr(0, 20)) +
                                         record('2', 0xF814, p.substr(20)) + "S903F80004\r\n");
                  },
                  {"    Line 1 is an S2 record, not S1: part of its address would go in as data.",
                   "    srec_cat LATEST.S19 -fill 0xFF 0xF800 0xF828"},
                  true},
        NoteShape{"S3Records",
                  false,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, record('3', 0xF800, quietProgram(30)) + "S903F80004\r\n");
                  },
                  {"    Line 1 is an S3 record, not S1: part of its address would go in as data."},
                  true},
        NoteShape{"EndLineNotARecord",
                  false,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, record('1', 0xF800, quietProgram(8)) +
                                         record('1', 0xF810, quietProgram(8)) + "X9\r\n");
                  },
                  {"    -execution-start-address=0xF800"},
                  true},
        // Records partly outside the window.
        NoteShape{
            "A1ProgramWithItsVectors",
            true,
            true,
            linked("0xB600", "0xFFC0", 32),
            {"    Left out: FFC0-FFFF (64 bytes), outside the EEPROM, all that tormid writes.",
             "    Press [ESC], crop to B600-B7FF, fill with FF " + readmeName + ":",
             // The README's example of the command.
             "    srec_cat LATEST.S19 -crop 0xB600 0xB800 -fill 0xFF 0xB600 0xB632 -o \\",
             "    LATEST.S19 -crlf"},
            true},
        NoteShape{"MoreThanTheWindowWithAGap",
                  true,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, withoutEnd(test::srecords(std::string("\x20\xFE"), 0xB600)) +
                                         test::srecords(quietProgram(600), 0xB700));
                  },
                  {"    Left out: B800-B957 (344 bytes), outside the EEPROM, all that tormid "
                   "writes."},
                  true},
        NoteShape{
            "BelowTheRecordBeforeAtTheLastCell",
            true,
            false,
            [](const std::string& dir) {
              writeSource(dir, withoutEnd(test::srecords(quietProgram(511), 0xB600)) +
                                   test::srecords(std::string("\xAA\xBB"), 0xB000));
            },
            {"    Line 33 is for B000, below line 32; its bytes would go to B7FF on.",
             "    Left out: B000-B001 (2 bytes), outside the EEPROM, all that tormid writes."},
            true},
        // Records wholly outside: no command, the window to link for, and the
        // program whose window they fit.
        // m68hc11-ld's default memory map takes no code at 0000.
        NoteShape{"KavlenLinkedAt0000",
                  false,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, test::srecords(quietProgram(40), 0x0000));
                  },
                  {"    kavlen fills F800-FFFF: assemble or link the program for that window.",
                   "    More in the README, \"Making LATEST.S19\"."},
                  false},
        NoteShape{"KavlenLinkedAtC000",
                  false,
                  true,
                  linked("0xC000", nullptr),
                  {"    kavlen fills F800-FFFF: assemble or link the program for that window."},
                  false},
        NoteShape{"KavlenLinkedAtB000",
                  false,
                  true,
                  linked("0xB000", nullptr),
                  {"    kavlen fills F800-FFFF: assemble or link the program for that window."},
                  false},
        NoteShape{"KavlenGivenAnA1Program",
                  false,
                  true,
                  linked("0xB600", "0xFFC0", 32),
                  {"    kavlen fills F800-FFFF: assemble or link the program for that window.",
                   "    Its code is for B600-B7FF: use tormid " + readmeName + "."},
                  false},
        NoteShape{"TormidGivenAnE2Program",
                  true,
                  true,
                  linked("0xF800", "0xFFD6"),
                  {"    tormid fills B600-B7FF: assemble or link the program for that window.",
                   "    Its code is for F800-FFFF: use kavlen " + readmeName + "."},
                  false},
        // m68hc11-ld's default memory map takes no code at 0000.
        NoteShape{"TormidLinkedAt0000",
                  true,
                  false,
                  [](const std::string& dir) {
                    writeSource(dir, test::srecords(quietProgram(40), 0x0000));
                  },
                  {"    tormid fills B600-B7FF: assemble or link the program for that window."},
                  false},
        NoteShape{"TormidLinkedAtC000",
                  true,
                  true,
                  linked("0xC000", nullptr),
                  {"    tormid fills B600-B7FF: assemble or link the program for that window."},
                  false},
        NoteShape{"TormidLinkedAtB000",
                  true,
                  true,
                  linked("0xB000", nullptr),
                  {"    tormid fills B600-B7FF: assemble or link the program for that window."},
                  false}),
    [](const ::testing::TestParamInfo<NoteShape>& p) { return std::string(p.param.name); });

// Going on after the note: the bytes go in file order, and the end says so
// in a line of its own and with its own status.
TEST(RealFiles, GoingOnAfterTheNoteEndsWithItsOwnLineAndStatus) {
  NEED_BINUTILS();
  Rig rig(onChip);
  buildProgram(rig.sim.directory(), programSource(true), "0xF800");
  run(rig.sim.directory(), "m68hc11-objcopy -O srec prog.elf LATEST.S19");
  EXPECT_EQ(rig.installWith("s"), 4);
  const long count = installedCount(rig);
  EXPECT_EQ(rig.lastLines(5),
            (std::vector<std::string>{
                "Downloading complete. " + std::to_string(count) + " bytes installed.",
                "The bytes went in from F800 on, not at the addresses in LATEST.S19.",
                "Program should be running in HC11.", "", exitPrompt}));
}

TEST(CommandLineInTheTerminal, HelpAndVersion) {
  Rig rig(onModel);
  for (const char* arg : {"--help", "-h"}) {
    auto& s = rig.start({arg});
    EXPECT_EQ(rig.finish(), 0) << arg;
    EXPECT_TRUE(s.screen().contains(
        "Usage: kavlen [2] [--fast]    install LATEST.S19 through COM1, or COM2 with 2"))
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
