// The in-process run most tests start from: a good LATEST.S19 and a test
// envoy in the run's directory, the mode key at the mode prompt and ESC at
// the exit prompt. A test changes the target, the files or the keys before
// it starts the run.
#pragma once

#include <string>

#include "support/installer_texts.h"
#include "support/run_fixture.h"

namespace hc11::test {

// 256 bytes of value (i * 7 + seed) mod 256: every byte value once, so the
// envoy's readout shows every character.
inline std::string testEnvoy(int seed = 3) { return patternBytes(256, 7, seed); }

struct InstallRun : ProgramRun {
  // `dataBytes` bytes of srecordData from the profile's window start.
  explicit InstallRun(int dataBytes = 40) : InstallRun(kavlenProfile, dataBytes) {}
  explicit InstallRun(const TargetProfile& p, int dataBytes = 40, Key mode = "s") : ProgramRun(p) {
    dir.write("LATEST.S19", srecordFile(dataBytes, p.windowStart));
    dir.write(std::string(p.envoyFileName), testEnvoy());
    keyAt(modePrompt, std::move(mode));
    escAt(exitPrompt);
  }
  // What the target received since the last open.
  std::string wire() const { return wireOf(target); }
};

}  // namespace hc11::test
