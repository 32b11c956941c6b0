#pragma once

#include "core/profile.h"

namespace hc11 {

// Builds the real platform, runs the installer and returns its exit status.
int programMain(const TargetProfile& profile, int argc, char** argv);

}  // namespace hc11
