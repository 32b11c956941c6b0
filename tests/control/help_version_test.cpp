// --help, -h and --version: what a user of today's systems types first.
#include <gtest/gtest.h>

#include <regex>

#include "support/run_fixture.h"

namespace hc11::test {
namespace {

// --help and -h give today's usage text; /? keeps the DOS help screen.
TEST(CommandLine, HelpAndHShowTheUsageText) {
  ProgramRun original;
  original.start("/?");
  for (const TargetProfile* profile : {&kavlenProfile, &tormidProfile}) {
    const std::string name(profile->programName);
    const std::string envoy(profile->envoyFileName);
    ProgramRun first(*profile);
    EXPECT_EQ(first.start("--help"), exitInstalled);
    const std::vector<std::string> usage = first.screen.lines();
    for (const char* tail : {"--help", "-h", "-H", "--HELP", "  --help  "}) {
      ProgramRun run(*profile);
      EXPECT_EQ(run.start(tail), exitInstalled) << tail;
      EXPECT_EQ(run.target.opens, 0) << tail;
      EXPECT_EQ(run.screen.lines(), usage) << tail;
    }
    EXPECT_NE(usage, original.screen.lines());
    EXPECT_EQ(first.screen.clears, 0) << "a usage text is printed where the command was typed";
    EXPECT_EQ(first.screen.cursorColumn(), 1) << "its last line is ended";
    // Every line fits the 80-column screen: none is broken by it.
    for (const std::string& line : usage) EXPECT_LT(line.size(), 80u) << line;
    // What it must tell, each as a person reads it.
    const std::string window = profile == &kavlenProfile ? "2048-byte EEPROM at F800-FFFF of a "
                                                           "MC68HC811E2 over a serial line"
                                                         : "512-byte EEPROM at B600-B7FF of a "
                                                           "MC68HC11A1 over a serial line";
    for (const std::string& words : std::vector<std::string>{
             name + " installs a program into the " + window,
             "Usage: " + name + " [2] [--fast] install LATEST.S19 through COM1, or COM2 with 2",
             "2 use COM2 (any \"2\" on the command line); otherwise COM1",
             "--fast the data pass at 9600 baud, our envoy only (assumes E = 2 MHz)",
             "--help, -h show this text",
             "--version show the program's name and version",
             "/? show the DOS help screen (anywhere on the command line)",
             "LATEST.S19 the program, in Motorola S-records",
             envoy + " the envoy",
             "HC11_COM1 the device for COM1; when unset, /dev/ttyS0 (Windows: \\\\.\\COM1)",
             "HC11_COM2 the device for COM2; when unset, /dev/ttyS1 (Windows: \\\\.\\COM2)",
             "Here COM1 is /dev/scripted1, COM2 is /dev/scripted2.",
             "0 installed, or this text, the help screen or the version shown",
             "1 a failure was reported",
             "2 installed, but some cells did not program and you did not retry",
             "3 you left before installing",
             "4 installed after a placement note: from the window's start, not at the file's "
             "addresses",
             "128+n ended by signal n",
             "man " + name + " (man/" + name + ".1 in the source tree) and README.md there.",
         }) {
      std::string text;
      for (const std::string& line : usage) {
        // Columns of blanks read as one blank, as the eye reads them.
        std::string squeezed;
        for (char c : line)
          if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
        text += squeezed + " ";
      }
      EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << first.screen.text();
    }
  }
}

TEST(CommandLine, VersionPrintsNameAndVersionOnOneLine) {
  for (const TargetProfile* profile : {&kavlenProfile, &tormidProfile}) {
    for (const char* tail : {"--version", " --VERSION "}) {
      ProgramRun run(*profile);
      EXPECT_EQ(run.start(tail), exitInstalled) << tail;
      EXPECT_EQ(run.screen.clears, 0);
      EXPECT_EQ(run.target.opens, 0);
      const auto lines = run.screen.lines();
      ASSERT_EQ(lines.size(), 2u) << run.screen.text();
      EXPECT_TRUE(std::regex_match(
          lines[0], std::regex(std::string(profile->programName) + " [0-9]+\\.[0-9]+\\.[0-9]+")))
          << lines[0];
      EXPECT_EQ(lines[1], "");
      EXPECT_EQ(run.screen.cursorColumn(), 1) << "the line is ended";
    }
  }
}

// Only the whole tail asks for them: anything else is the command line it
// always was, an installation attempt (here ended at the missing file).
TEST(CommandLine, OnlyTheWholeTailAsksForHelpOrVersion) {
  for (const char* tail : {"--help 2", "-h2", "-help", "--helpx", "h", "--version2", "-v", "-V"}) {
    ProgramRun run;
    run.keys.add(Key(1, escKey));
    EXPECT_EQ(run.start(tail), exitFailure) << tail;
    EXPECT_EQ(run.screen.clears, 0) << tail;
    EXPECT_TRUE(run.screen.shows("Cannot find S-record source file LATEST.S19")) << tail;
  }
}

}  // namespace
}  // namespace hc11::test
