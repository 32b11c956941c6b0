// Whole runs of the installer on the test doubles.
#include <gtest/gtest.h>

#include "failure/ends.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

std::string envoyBytes() {
  std::string e;
  for (int i = 0; i < 200; ++i) e += static_cast<char>(0x80 + (i % 64));
  return e;
}

TEST(Driver, GoodKavlenRunSendsTheWholeExchange) {
  ProgramRun run;
  run.dir.write("LATEST.S19", srecordFile(40));
  run.dir.write("kavlen.BIN", envoyBytes());
  run.keys.add("s");

  run.keys.add("x", [&] { if (run.clock.now < 2000) return false; for (auto& l : run.screen.lines()) std::cout << "[" << l << "]\n"; throw std::runtime_error("dump"); return false; });
  EXPECT_EQ(run.start(), exitInstalled);
  for (auto& l : run.screen.lines()) std::cout << "[" << l << "]\n";
}

}  // namespace
}  // namespace hc11::test
