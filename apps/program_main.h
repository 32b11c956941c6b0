// What kavlen's and tormid's main share: the host platform built, the
// installer run with the program's profile, the exit status returned.
#pragma once

#include "core/profile.h"

namespace hc11 {

// Builds the real platform, runs the installer and returns its exit status.
int programMain(const TargetProfile& profile, int argc, char** argv);

}  // namespace hc11
