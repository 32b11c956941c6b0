// libFuzzer target: each input is a LATEST.S19. It is read through the
// platform's text-line code and compared with the reading rules, then a
// whole installation runs on it with the test doubles, and what it sent and
// how it ended are compared with what the rules make of the file. Any
// difference, crash, leak or undefined behaviour is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "install_oracle.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n*** %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  if (const std::string d = hc11::fuzz::checkLines(source); !d.empty()) finding("text lines", d);
  // Both profiles, chosen by the input so that a finding replays the same.
  const hc11::TargetProfile& profile = size % 2 ? hc11::tormidProfile : hc11::kavlenProfile;
  if (const std::string d = hc11::fuzz::checkRun(source, profile); !d.empty()) finding("run", d);
  return 0;
}
