// The operating-system services the installer uses, as small abstract
// interfaces. Nothing here knows about the installation itself; the POSIX and
// test implementations live beside this file and in tests/support.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_end.h"

namespace hc11 {

// A failure number as the error table knows it (1 to 76).
using ErrorCode = std::int16_t;

// What every platform operation throws when it fails. `where` names the
// operation (and for file reading the line), `detail` says what was wrong
// when the code alone would leave a person guessing.
struct PlatformFailure {
  ErrorCode code;
  std::string where;
  std::string detail;
  // What the person at the keyboard can do about it, in a sentence, when
  // the code alone does not tell (empty otherwise).
  std::string advice{};
  // The serial port has gone (the adapter was pulled out, the driver hung
  // up): nothing more can pass, so no handler may treat it as a fault on a
  // live line.
  bool portGone = false;
};

// Colours of the 16-colour text palette.
enum Colour : std::uint8_t {
  black = 0,
  blue = 1,
  green = 2,
  cyan = 3,
  red = 4,
  magenta = 5,
  brown = 6,
  lightGrey = 7,
  darkGrey = 8,
  lightBlue = 9,
  lightGreen = 10,
  lightCyan = 11,
  lightRed = 12,
  lightMagenta = 13,
  yellow = 14,
  brightWhite = 15
};

// The text screen: 80 columns, one cursor. The base class keeps the cursor
// column itself and applies the line-fit rule, so every implementation shows
// the same layout whatever the width of the real terminal behind it.
class Console {
 public:
  static constexpr int columns = 80;
  virtual ~Console() = default;

  // Writes one text item: when the cursor is past column 1 and the item does
  // not fit in what is left of the row, the line is ended first. Every byte is
  // one cell; an item longer than the row continues on the next one.
  void print(std::string_view item);
  // Writes one text item and ends the line.
  void printLine(std::string_view item) {
    print(item);
    endLine();
  }
  // Moves the cursor to column 1 of the next row.
  void endLine();
  // Sets the foreground alone, or foreground and background.
  void setColour(int foreground);
  void setColour(int foreground, int background);
  // Clears to blanks in the current background; cursor to row 1, column 1.
  void clear();
  // Moves the cursor to `column` (from 1) of the current row.
  void moveToColumn(int column);

  // 1-based column where the next character goes (81 after a full row, until
  // the next character or line end moves on).
  int cursorColumn() const { return column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

 protected:
  // Primitives of the real device. `emitCells` gets bytes that all fit on the
  // current row; the base class never asks for a cell beyond column 80.
  virtual void emitCells(std::string_view bytes) = 0;
  virtual void emitLineEnd() = 0;
  virtual void emitColour(int foreground, int background) = 0;
  virtual void emitClear() = 0;
  virtual void emitColumn(int column) = 0;

 private:
  int column_ = 1;
  int foreground_ = lightGrey;
  int background_ = black;
};

// A key: one character for an ordinary key (ESC is 27), or two characters,
// 0 and the scan code, for function, cursor and similar keys.
using Key = std::string;
constexpr char escKey = 27;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Returns at once: the next key, or nothing when none is waiting.
  virtual std::optional<Key> poll() = 0;
  // True once the keyboard can never deliver another key (input redirected
  // from a file or pipe that has ended).
  virtual bool ended() const = 0;
  // True when keys come from a person at a terminal.
  virtual bool isConsole() const = 0;
  // True while bytes have come that are not yet a key: a lone ESC is held
  // for a moment, until it is clear that no escape sequence follows it.
  virtual bool undecided() const { return false; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start, monotonic, never time of day.
  virtual double elapsed() = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Waits until the previous tone has ended, then starts this one and returns
  // while it sounds. A tick is 1/18.2 second.
  virtual void tone(int hertz, int ticks) = 0;
};

// What is kept of one line when a line may be longer than anything the
// program needs of it: its first characters, its whole length, and whether
// a line feed stood anywhere in it (the sign of a file with LF-only line
// ends, which reads as one line). A line whose rest was left unread is not
// `complete`: its length and line feeds are those of `text` alone.
struct LineHead {
  std::string text;
  std::int64_t length = 0;
  bool lineFeed = false;
  bool complete = true;
};

// What a read does with the rest of a line longer than it holds: read and
// count it, or leave it until the next read or rewind passes over it.
enum class LineRest { counted, left };

// A text file read line by line: CR ends a line and an LF right after it
// belongs to the line end; a lone LF stays in the line, and so does a CR
// right after it; NUL is dropped and Ctrl-Z ends the file.
class TextFile {
 public:
  virtual ~TextFile() = default;
  // The next line without its end, of which at most `limit` characters are
  // held; the rest is read and counted, or left (see LineRest). Throws 62
  // when nothing is left.
  virtual LineHead readLineHead(std::size_t limit, LineRest rest) = 0;
  // The next line whole; throws 62 when nothing is left.
  std::string readLine() { return readLineHead(std::string::npos, LineRest::counted).text; }
  // Back to the first line.
  virtual void rewind() = 0;
  // Number of lines returned since the open or the last rewind.
  virtual std::int64_t lineNumber() const = 0;
  // True when the name the file was opened by now leads to another file, or
  // to none: a new file saved under the name (an editor that writes beside
  // and renames does so) or the file removed. What is read stays the file
  // that was opened.
  virtual bool replaced() const = 0;
};

class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // The next byte exactly as stored, or nothing at the end.
  virtual std::optional<std::uint8_t> readByte() = 0;
  // True only after a read has found the end.
  virtual bool atEnd() const = 0;
};

// Files in the current directory; names match without regard to case. A
// file of exactly the name asked for is the one opened; otherwise the one
// file whose name differs from it only in case. Where several such names
// and not the exact one are there, the open fails with 53, as no file can
// be chosen without guessing. Opening fails with 53 (no such file), 76 (no
// such directory), 70 (access refused) or another fitting code.
class Files {
 public:
  virtual ~Files() = default;
  virtual std::unique_ptr<TextFile> openText(const std::string& name) = 0;
  virtual std::unique_ptr<BinaryFile> openBinary(const std::string& name) = 0;
  // Every name in the directory that equals `name` without regard to case,
  // `name` itself included when it is there, sorted: what an open of `name`
  // chooses from. Empty where the file system itself matches names without
  // regard to case and no two can differ only in case.
  virtual std::vector<std::string> namesLike(const std::string& name) {
    (void)name;
    return {};
  }
};

// One serial port at 1200 baud 8N1, no handshake, DTR on and RTS off while
// open. Received bytes are gathered whatever the program is doing.
class SerialPort {
 public:
  static constexpr int queueSize = 512;
  virtual ~SerialPort() = default;
  // Opens COM1 or COM2 with the fixed settings and empties both queues.
  // Fails with 68 (no such port), 55 (busy), 70 (access refused), 57 (I/O).
  virtual void open(int portNumber) = 0;
  // Sends one byte unchanged, waiting for room in the transmit queue.
  virtual void writeByte(std::uint8_t byte) = 0;
  // Received bytes waiting, 0 to 512; never fails.
  virtual int waitingCount() = 0;
  // Takes the next n bytes. A latched receive failure (57 damaged character
  // or break, 69 bytes lost) is raised first, once, and nothing is taken.
  virtual std::string readWaiting(int n) = 0;
  // Changes the line's rate to 1200 or 9600 baud (8N1 as before) once every
  // byte written so far has left, and returns the rate the device then runs
  // at, read back: the old one when it did not take the new one, 0 when it
  // runs at neither. What has been received stays queued. Fails with 57
  // when the device has gone.
  virtual int setRate(int baud) = 0;
  // Drains the transmit side, drops DTR and RTS and releases the port.
  // Closing a closed port does nothing.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // The device that COM `portNumber` opens on this machine (what
  // portVariable names, or the platform's default), for reports that name
  // it; empty for a port that does not exist.
  virtual std::string devicePath(int portNumber) const = 0;
};

// The environment variable that names the device behind COM `portNumber`,
// on every platform: HC11_COM1, HC11_COM2.
inline std::string portVariable(int portNumber) { return "HC11_COM" + std::to_string(portNumber); }

// What a wait between two polls is waiting for.
enum WaitOn : unsigned { timeOnly = 0, keys = 1, serialInput = 2 };

// Where the program blocks between two polls. Every wait of the installer is
// a loop of polls; between them it calls `idle`, which returns when one of
// the awaited inputs may have arrived, or after at most `seconds`. It may
// return early; it must not spin. A signal that ends the run is raised from
// here as a ProgramEnd.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void idle(double seconds, unsigned waitOn) = 0;
  // Raises the end by a signal that has come, as `idle` does, at once and
  // without blocking. Cheap: a long read calls it between two reads of its
  // file, so that Ctrl-C ends the run in the middle of a file of gigabytes.
  virtual void endIfSignalled() = 0;
};

// Everything the installer touches of the machine, passed in as one bundle.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  Speaker& speaker;
  Clock& clock;
  Files& files;
  SerialPort& serial;
  Waiter& waiter;
  // The text typed after the program's name.
  std::string commandTail;
  // True when both keys and screen are the console (a person is there).
  bool interactive = false;
};

}  // namespace hc11
