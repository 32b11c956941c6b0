#include "platform/win32/session_win32.h"

#include <atomic>
#include <cstdlib>
#include <exception>

namespace hc11 {

namespace {

// Shared with the handler, which Windows runs on a thread of its own.
// CTRL_C_EVENT is 0, so the kind of stop cannot tell whether one came.
std::atomic<bool> stopping{false};
std::atomic<bool> stopPending{false};
std::atomic<bool> stopByBreak{false};
HANDLE stopSignal = nullptr;
HANDLE consoleIn = nullptr;
HANDLE consoleOut = nullptr;
DWORD savedInputMode = 0;
std::atomic<bool> haveInputMode{false};
WORD savedAttributes = 0;
std::atomic<bool> haveAttributes{false};
bool timerRaised = false;

BOOL WINAPI onControl(DWORD type) { return Win32Session::handleControl(type) ? TRUE : FALSE; }

void restoreAtExit() { Win32Session::restore(); }

// A console keeps its colours and input mode after the program has gone, so
// even a run that ends in std::terminate puts them back first.
std::terminate_handler previousTerminate = nullptr;
[[noreturn]] void restoreAndTerminate() {
  Win32Session::restore();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// timeBeginPeriod and timeEndPeriod of winmm.dll, looked up when first
// needed so that the programs link against nothing beyond the base system.
using TimePeriodCall = UINT(WINAPI*)(UINT);
TimePeriodCall timePeriodCall(const char* name) {
  static HMODULE winmm = LoadLibraryW(L"winmm.dll");
  if (winmm == nullptr) return nullptr;
  // Through the generic function pointer type, which is how GetProcAddress
  // results are meant to be converted.
  return reinterpret_cast<TimePeriodCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(winmm, name)));
}

}  // namespace

Win32Session::Win32Session() {
  if (stopSignal == nullptr) stopSignal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  consoleIn = GetStdHandle(STD_INPUT_HANDLE);
  consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(consoleOut, &info) != 0) {
    savedAttributes = info.wAttributes;
    haveAttributes = true;
  }
  DWORD mode = 0;
  if (GetConsoleMode(consoleIn, &mode) != 0) {
    savedInputMode = mode;
    haveInputMode = true;
    // Keys one at a time as events. Processed input stays, so that Ctrl-C
    // comes to the handler rather than as a key; quick edit goes, because a
    // click in the window would otherwise freeze the program's output (and
    // with it the exchange) until the next key.
    SetConsoleMode(consoleIn, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
  }
  SetConsoleCtrlHandler(onControl, TRUE);
  // Windows' default timer tick is 15.6 ms, longer than a character at 1200
  // baud; the short waits for the serial port need 1 ms.
  if (auto begin = timePeriodCall("timeBeginPeriod")) timerRaised = begin(1) == 0;
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(restoreAtExit) == 0;
    previousTerminate = std::set_terminate(restoreAndTerminate);
  }
}

bool Win32Session::handleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return false;  // closing: the default
  if (stopping.exchange(true)) {
    // A second stop while the first is being handled: the run is stuck
    // somewhere, so leave now with the console as it was.
    restore();
    ExitProcess(130);
  }
  stopByBreak = type == CTRL_BREAK_EVENT;
  stopPending = true;
  if (stopSignal != nullptr) SetEvent(stopSignal);
  return true;
}

Win32Session::~Win32Session() {
  restore();
  SetConsoleCtrlHandler(onControl, FALSE);
  if (auto end = timePeriodCall("timeEndPeriod"); timerRaised && end != nullptr) end(1);
  timerRaised = false;
}

void Win32Session::restore() {
  if (haveAttributes) SetConsoleTextAttribute(consoleOut, savedAttributes);
  if (haveInputMode) SetConsoleMode(consoleIn, savedInputMode);
}

bool Win32Session::stopRequested() { return stopPending; }

bool Win32Session::stoppedByBreak() { return stopByBreak; }

HANDLE Win32Session::stopEvent() { return stopSignal; }

}  // namespace hc11
