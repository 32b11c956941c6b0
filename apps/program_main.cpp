#include "program_main.h"

#include <cstdio>
#include <exception>

#include "control/driver.h"
#include "platform/host.h"

namespace hc11 {

int programMain(const TargetProfile& profile, int argc, char** argv) {
  try {
    // The host platform puts the terminal back and closes the port when it
    // goes, on every way out of this block.
    auto host = makeHostPlatform(argc, argv);
    return runInstallation(profile, host->platform());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: internal failure: %s\n", argc > 0 ? argv[0] : "installer", e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: internal failure\n", argc > 0 ? argv[0] : "installer");
  }
  return exitFailure;
}

}  // namespace hc11
