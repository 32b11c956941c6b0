#include "image/envoy_loader.h"

#include "failure/run_helpers.h"

namespace hc11 {

std::string fitEnvoy(std::string image) {
  image.resize(envoySize, envoyPad);
  return image;
}

void loadEnvoy(RunState& state, Platform& platform) {
  state.handler = Handler::onEnvoyFileError;
  std::string image;
  {
    auto file = platform.files.openBinary(state.envoyFileName);
    // The envoy is read afresh in every pass, and so is what lies beside it.
    const std::vector<std::string> others = namesLeftAlone(platform.files, state.envoyFileName);
    if (!others.empty()) {
      printNamesLeftAlone(platform.console, state.envoyFileName, others);
      platform.console.endLine();
    }
    // Only the first 256 bytes are ever sent, so nothing beyond them is
    // read: a file of gigabytes is fitted as fast as one of 257 bytes.
    while (image.size() < envoySize) {
      const std::optional<std::uint8_t> byte = file->readByte();
      if (!byte) break;
      image.push_back(static_cast<char>(*byte));
    }
  }
  state.envoyImage = fitEnvoy(std::move(image));
}

bool knowsFastPass(const std::string& image) {
  return image.size() >= 4 && image.compare(0, 4, "\x20\x02\x46\x31") == 0;
}

}  // namespace hc11
