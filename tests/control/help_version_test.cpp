// --help, -h and --version: what a user of today's systems types first.
#include <gtest/gtest.h>

#include <regex>

#include "support/run_fixture.h"

namespace hc11::test {
namespace {

TEST(CommandLine, HelpAndHShowTheHelpScreenAsSlashQuestionMarkDoes) {
  ProgramRun original;
  original.start("/?");
  for (const char* tail : {"--help", "-h", "-H", "--HELP", "  --help  "}) {
    ProgramRun run;
    EXPECT_EQ(run.start(tail), exitInstalled) << tail;
    EXPECT_EQ(run.screen.clears, 1) << tail;
    EXPECT_EQ(run.target.opens, 0) << tail;
    EXPECT_EQ(run.screen.lines(), original.screen.lines()) << tail;
    EXPECT_EQ(run.screen.cursorColumn(), 35) << tail;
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
