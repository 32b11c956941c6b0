#include "program_main.h"

#include "control/driver.h"
#include "platform/host.h"

namespace hc11 {

int programMain(const TargetProfile& profile, int argc, char** argv) {
  int status;
  {
    auto host = makeHostPlatform(argc, argv);
    status = runInstallation(profile, host->platform());
  }
  return status;
}

}  // namespace hc11
