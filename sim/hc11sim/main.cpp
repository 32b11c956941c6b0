#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "hc11sim/options.h"
#include "hc11sim/run_app.h"
#include "hc11sim/sim_app.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = hc11::sim::parseOptions(args);
  if (parsed.help) {
    std::fputs(hc11::sim::usageText().c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::puts("hc11sim " HC11_VERSION);
    return 0;
  }
  if (parsed.error) {
    std::fprintf(stderr, "hc11sim: %s\n(hc11sim --help for usage)\n", parsed.error->c_str());
    return 2;
  }
#ifdef __linux__
  // The line's timing is released by ppoll timeouts; the default 50 us
  // timer slack would make every echo that much later than the wire model.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  try {
    if (parsed.options.run) {
      hc11::sim::RunApp app(std::move(parsed.options));
      return app.run();
    }
    hc11::sim::SimApp app(std::move(parsed.options));
    return app.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hc11sim: %s\n", e.what());
    return 1;
  }
}
