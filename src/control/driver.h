// The installation driver: start-up once, then attempts until one succeeds,
// the operator leaves, or a failure ends the run.
#pragma once

#include "core/profile.h"
#include "platform/platform.h"

namespace hc11 {

// Runs the whole program on `platform` and returns its exit status once
// everything it opened is closed again.
int runInstallation(const TargetProfile& profile, Platform& platform);

}  // namespace hc11
