#include "hc11sim/options.h"

#include <gtest/gtest.h>

namespace hc11::sim {
namespace {

ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(Options, MinimalCommandLineGivesTheDefaults) {
  auto p = parse({"--target", "a1", "--link", "/tmp/x"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.variant, Variant::a1);
  EXPECT_EQ(p.options.link, "/tmp/x");
  EXPECT_FALSE(p.options.wire);
  EXPECT_EQ(p.options.idleReset, 3'000'000);
  EXPECT_TRUE(p.options.faults.empty());
}

TEST(Options, ValuesAfterEqualsOrInTheNextArgument) {
  auto p = parse({"--target=e2", "--link=/l", "--dump", "/d", "--log=/g", "--envoy", "/e", "--wire",
                  "--spin", "--idle-reset=0.25", "--reset-delay", "5", "--turnaround-csv=/t"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.dump, "/d");
  EXPECT_EQ(p.options.log, "/g");
  EXPECT_EQ(p.options.envoy, "/e");
  EXPECT_EQ(p.options.turnaroundCsv, "/t");
  EXPECT_TRUE(p.options.wire);
  EXPECT_TRUE(p.options.spin);
  EXPECT_EQ(p.options.idleReset, 250'000);
  EXPECT_EQ(p.options.resetDelay, 5'000);
}

TEST(Options, FaultsParseWithTheirLimits) {
  auto p = parse({"--link", "/l", "--stuck", "f900=0F:2", "--stuck=0xFFFF=0xFE", "--silent-after",
                  "300:1", "--stray", "257=0x55", "--double-echo=260:3", "--echo-ff", "--late-echo",
                  "10=1500", "--hangup-after", "100:1", "--target", "e2"});
  ASSERT_FALSE(p.error) << *p.error;
  const auto& f = p.options.faults;
  ASSERT_EQ(f.stuck.size(), 2u);
  EXPECT_EQ(f.stuck[0].address, 0xF900);
  EXPECT_EQ(f.stuck[0].mask, 0x0F);
  EXPECT_EQ(f.stuck[0].limit.first, 2u);
  EXPECT_EQ(f.stuck[1].address, 0xFFFF);
  EXPECT_FALSE(f.stuck[1].limit.first);
  ASSERT_EQ(f.silentAfter.size(), 1u);
  EXPECT_EQ(f.silentAfter[0].echo, 300u);
  EXPECT_EQ(f.silentAfter[0].limit.first, 1u);
  ASSERT_EQ(f.strays.size(), 1u);
  EXPECT_EQ(f.strays[0].value, 0x55);
  EXPECT_EQ(f.doubleEchoes[0].echo, 260u);
  ASSERT_TRUE(f.echoFf);
  EXPECT_FALSE(f.echoFf->first);
  EXPECT_EQ(f.lateEchoes[0].delay, 1'500'000);
  EXPECT_EQ(f.hangups[0].bytes, 100u);
  EXPECT_EQ(f.describe().size(), 8u);
}

TEST(Options, EchoFfTakesAnOptionalSessionLimit) {
  auto p = parse({"--target", "a1", "--link", "/l", "--echo-ff=2"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.options.faults.echoFf->first, 2u);
}

TEST(Options, StuckAddressMustLieInTheChosenTargetsEeprom) {
  EXPECT_FALSE(parse({"--target", "a1", "--link", "/l", "--stuck", "B7FF=00"}).error);
  EXPECT_TRUE(parse({"--target", "a1", "--link", "/l", "--stuck", "B800=00"}).error);
  // Checked against the target even when --target comes last.
  EXPECT_TRUE(parse({"--link", "/l", "--stuck", "B600=00", "--target", "e2"}).error);
  EXPECT_FALSE(parse({"--link", "/l", "--stuck", "F800=00", "--target", "e2"}).error);
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string_view>> bad = {
      {"--link", "/l"},
      {"--target", "e2"},
      {"--target", "e3", "--link", "/l"},
      {"--target", "e2", "--link"},
      {"--target", "e2", "--link", "/l", "--bogus"},
      {"--target", "e2", "--link", "/l", "--stuck", "F800"},
      {"--target", "e2", "--link", "/l", "--stuck", "F800=1FF"},
      {"--target", "e2", "--link", "/l", "--stuck", "F800=0F:0"},
      {"--target", "e2", "--link", "/l", "--stray", "0=55"},
      {"--target", "e2", "--link", "/l", "--stray", "5=100"},
      {"--target", "e2", "--link", "/l", "--double-echo", "0"},
      {"--target", "e2", "--link", "/l", "--late-echo", "5"},
      {"--target", "e2", "--link", "/l", "--hangup-after", "0"},
      {"--target", "e2", "--link", "/l", "--silent-after", "x"},
      {"--target", "e2", "--link", "/l", "--idle-reset", "-1"},
      {"--target", "e2", "--link", "/l", "--wire=1"},
      {"--target", "e2", "--link", "/l", "--cpu=yes"},
      {"--target", "e2", "--link", "/l", "--spin=1"},
  };
  for (const auto& args : bad) {
    auto p = parseOptions(args);
    std::string line;
    for (auto a : args) line += std::string(a) + " ";
    ASSERT_TRUE(p.error) << line;
    EXPECT_FALSE(p.error->empty());
  }
}

TEST(Options, CpuKeepsTheFaultsAChipCanHaveAndRefusesTheOthers) {
  auto p = parse(
      {"--target", "e2", "--link", "/l", "--cpu", "--stuck", "F813=F0:1", "--hangup-after", "100"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_TRUE(p.options.cpu);
  EXPECT_EQ(p.options.faults.stuck.size(), 1u);
  EXPECT_EQ(p.options.faults.hangups.size(), 1u);
  EXPECT_FALSE(parse({"--target", "e2", "--link", "/l"}).options.cpu);

  const std::vector<std::vector<std::string_view>> refused = {
      {"--silent-after", "300"}, {"--stray", "262=55"}, {"--double-echo", "260"}, {"--echo-ff"},
      {"--late-echo", "10=5"},
  };
  for (const auto& fault : refused) {
    std::vector<std::string_view> args{"--target", "a1", "--link", "/l", "--cpu"};
    args.insert(args.end(), fault.begin(), fault.end());
    auto r = parse(args);
    ASSERT_TRUE(r.error) << fault[0];
    EXPECT_NE(r.error->find(std::string(fault[0]) + " cannot be used with --cpu"),
              std::string::npos)
        << *r.error;
    // Without --cpu the model takes it.
    args.erase(args.begin() + 4);
    EXPECT_FALSE(parse(args).error) << fault[0];
  }
}

TEST(Options, RunTakesAnImageAndNeedsNoLink) {
  auto p = parse({"--run", "--target", "a1", "--eeprom", "prog.s19", "--log=/g", "--config", "0D",
                  "--fast", "--run-for=0.5", "--dump", "/d"});
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_TRUE(p.options.run);
  EXPECT_EQ(p.options.eeprom, "prog.s19");
  EXPECT_TRUE(p.options.link.empty());
  EXPECT_EQ(p.options.config, 0x0D);
  EXPECT_TRUE(p.options.fast);
  EXPECT_EQ(p.options.runFor, 0.5);
  EXPECT_FALSE(parse({"--run", "--target", "e2", "--eeprom", "p", "--link", "/l"}).error);
  EXPECT_TRUE(parse({"--run", "--target", "e2", "--eeprom", "p", "--bootstrap"}).options.bootstrap);
}

TEST(Options, RunAndTheOptionsOfTheOtherModesRuleEachOtherOut) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"--run", "--target", "e2"}, "--run needs --eeprom FILE"},
      {{"--run", "--target", "e2", "--eeprom", "p", "--cpu"}, "--cpu cannot be used with --run"},
      {{"--run", "--target", "e2", "--eeprom", "p", "--stuck", "F800=0F"},
       "--stuck cannot be used with --run"},
      {{"--run", "--target", "e2", "--eeprom", "p", "--wire"}, "--wire cannot be used with --run"},
      {{"--run", "--target", "e2", "--eeprom", "p", "--config", "1FF"}, "--config: bad byte '1FF'"},
      {{"--target", "e2", "--link", "/l", "--eeprom", "p"}, "--eeprom needs --run"},
      {{"--target", "e2", "--link", "/l", "--fast"}, "--fast needs --run"},
      {{"--target", "e2", "--link", "/l", "--bootstrap"}, "--bootstrap needs --run"},
      {{"--target", "e2", "--link", "/l", "--keep-running"}, "--keep-running needs --cpu"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    ASSERT_TRUE(p.error) << c.error;
    EXPECT_EQ(*p.error, c.error);
  }
  auto keep = parse({"--target", "e2", "--link", "/l", "--cpu", "--keep-running"});
  ASSERT_FALSE(keep.error) << *keep.error;
  EXPECT_TRUE(keep.options.keepRunning);
}

TEST(Options, HelpNeedsNothingElse) {
  auto p = parse({"--help"});
  EXPECT_TRUE(p.help);
  EXPECT_FALSE(p.error);
  for (const char* option :
       {"--stuck", "--silent-after", "--stray", "--double-echo", "--echo-ff", "--late-echo",
        "--hangup-after", "--wire", "--idle-reset", "--turnaround-csv", "--cpu", "--spin"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

TEST(Options, VersionNeedsNothingElse) {
  auto p = parse({"--version"});
  EXPECT_TRUE(p.version);
  EXPECT_FALSE(p.error);
  EXPECT_EQ(*parse({"--version=1"}).error, "--version takes no value");
  EXPECT_NE(usageText().find("--version"), std::string::npos);
}

}  // namespace
}  // namespace hc11::sim
