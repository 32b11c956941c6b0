// How the program ends: the exit statuses and the one end type that every
// end throws, from the installer's own ends down to a signal seen by the
// platform's waiter.
#pragma once

#include <string>

namespace hc11 {

// Exit statuses, so that a script or an editor can tell the ends apart. A
// signal that ends the run gives 128 + its number, as a shell reports it.
enum ExitStatus : int {
  exitInstalled = 0,     // a good installation, or the help screen
  exitFailure = 1,       // every end through a failure report
  exitEchoErrors = 2,    // installed with differing echoes, not retried
  exitOperatorLeft = 3,  // ESC before installing
  // installed after the size report's placement note: the bytes went in
  // file order from the window's start, not at the addresses in the file
  exitInstalledInFileOrder = 4,
};

// The one way out of the program: thrown by whatever ends the run, caught by
// `main` after every file and the port have been closed by their owners.
// `farewell`, when not empty, is a line printed before the program ends.
struct ProgramEnd {
  int status;
  std::string farewell;
};

}  // namespace hc11
