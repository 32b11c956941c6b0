// System calls per exchanged byte: strace on one wire-timed install by
// kavlen and one by the plain C client, counted from the FF to the last
// echo.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "options.h"
#include "report.h"

namespace hc11::bench {

// The calls of one install, by kind: the name of the call, with "write" and
// "read" split into those on the port and the others (the screen, files),
// and "ioctl" by request.
struct CallCount {
  std::map<std::string, long long> byKind;
  long long total = 0;
  bool sawOpening = false;  // the FF write was in the trace
};

// Counts the calls of a `strace -xx` trace (one process, no pid column)
// from the write of the opening FF to the last read from the same
// descriptor.
CallCount countCalls(std::string_view trace);

void runCallsSection(const Options& opt, Report& report);

}  // namespace hc11::bench
