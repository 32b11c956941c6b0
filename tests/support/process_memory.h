// How much memory this test process has held at most, from /proc (Linux).
#pragma once

namespace hc11::test {

// Peak resident memory since the start or the last reset, in bytes (VmHWM);
// -1 where /proc cannot tell.
long long peakResidentBytes();

// Starts the peak anew from what is resident now; false where the system
// cannot.
bool resetPeakResident();

}  // namespace hc11::test
