#include "failure/run_helpers.h"

#include <algorithm>

#include "core/text_format.h"
#include "platform/text_lines.h"

namespace hc11 {

std::vector<std::string> namesLeftAlone(Files& files, const std::string& name) {
  std::vector<std::string> names = files.namesLike(name);
  const auto exact = std::find(names.begin(), names.end(), name);
  if (exact == names.end()) return {};
  names.erase(exact);
  return names;
}

void printNamesLeftAlone(Console& console, const std::string& name,
                         const std::vector<std::string>& others) {
  if (others.empty()) return;
  printWords(console, name + " is used; " + listText(others) + " beside it " +
                          (others.size() == 1 ? "is" : "are") + " left alone.");
  console.endLine();
}

void closeAll(RunState& state, Platform& platform) {
  state.sourceFile.reset();
  platform.serial.close();
}

Key waitForKey(RunState& state, Platform& platform) {
  for (;;) {
    if (auto key = platform.keyboard.poll()) return *key;
    if (platform.keyboard.ended()) {
      closeAll(state, platform);
      throw ProgramEnd{exitFailure, "Keyboard input ended while a key was awaited."};
    }
    platform.waiter.idle(3600.0, keys);
  }
}

}  // namespace hc11
