#include "image/envoy_loader.h"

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
    while (auto byte = file->readByte()) image.push_back(static_cast<char>(*byte));
  }
  state.envoyImage = fitEnvoy(std::move(image));
}

}  // namespace hc11
