#include "hc11sim/run_app.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "hc11sim/eeprom_image.h"
#include "hc11sim/ending_signals.h"
#include "target/line_settings.h"

namespace hc11::sim {

namespace {

// The chip is run in slices this long, so what it sends leaves close to
// when it was sent; the loop looks at its inputs at least this often.
constexpr double slice = 0.0005;
constexpr int pollMillis = 1;
// With --fast, chip time a turn of the loop.
constexpr double fastStep = 0.01;
// A receiver is still in step with a sender whose rate is off by a few per
// cent; beyond that it sees garbage.
constexpr double baudTolerance = 0.04;
constexpr unsigned warningLimit = 8;
// A terminal program may set its rate after it has opened the link; a change
// without bytes comes with no notice, so the settings are looked at this
// often (in microseconds) while the link is open.
constexpr std::int64_t lineCheckMicros = 20'000;
// The break that sends the A1's boot ROM to EEPROM: longer than a character
// at any rate the ROM listens at.
constexpr double breakLength = 0.01;

std::int64_t monotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The terminal as it was, for the handler of a signal that ends the program
// before the destructor can put it back.
termios fatalRestore{};
volatile std::sig_atomic_t fatalRestoreSet = 0;

void restoreAndDie(int signo) {
  if (fatalRestoreSet) ::tcsetattr(STDIN_FILENO, TCSANOW, &fatalRestore);
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

}  // namespace

RunApp::RunApp(SimOptions options)
    : options_(std::move(options)),
      onTerminal_(options_.link.empty()),
      report_([this](double at, const std::string& line) { logAt(at, line); }) {
  keysFromTerminal_ = ::isatty(STDIN_FILENO) == 1;
  // On the terminal the program's output has the screen; the log goes only
  // to its file.
  log_ = std::make_unique<SimLog>(options_.log,
                                  !onTerminal_ && (options_.log.empty() || keysFromTerminal_));

  const auto file = readWholeFile(options_.eeprom);
  const chip::Mode mode = options_.variant == Variant::e2 && !options_.bootstrap
                              ? chip::Mode::singleChip
                              : chip::Mode::bootstrap;
  board_ = std::make_unique<chip::EmulatedTarget>(
      options_.variant, chip::TargetOptions{mode, options_.config, 9600.0, true});
  const chip::EepromWindow window{board_->windowStart(),
                                  static_cast<std::uint16_t>(board_->eepromWindow().size())};
  EepromImage image;
  if (auto err = loadEepromImage(file, window, image))
    throw std::runtime_error(options_.eeprom + ": " + *err);
  for (std::size_t i = 0; i < image.cells.size(); ++i)
    board_->presetEeprom(static_cast<std::uint16_t>(window.base + i), image.cells[i]);
  (void)board_->takeEvents();  // the power-on reset before the EEPROM held the image

  signalFd_ = watchEndingSignals();

  if (!onTerminal_) port_ = std::make_unique<PtyPort>(options_.link);

  const std::string part(chip::traits(options_.variant).part);
  std::vector<std::string> intro;
  intro.push_back(format("%s in %s mode runs %s (EEPROM %04X-%04X, %s)", part.c_str(),
                         mode == chip::Mode::singleChip ? "single-chip" : "bootstrap",
                         options_.eeprom.c_str(), unsigned{window.base},
                         unsigned{window.base} + window.size - 1U,
                         image.fromSRecords ? "S-records placed by address" : "an EEPROM image"));
  for (const auto& note : image.notes) intro.push_back(note);
  if (onTerminal_)
    intro.push_back("its serial line is this terminal");
  else
    intro.push_back("its serial line is " + options_.link + " -> " + port_->slaveName());
  if (options_.fast) intro.push_back("chip time runs as fast as the computer allows");
  const std::string keysLine =
      onTerminal_ ? "keys: Ctrl-] q leaves, Ctrl-] r resets, Ctrl-] Ctrl-] sends Ctrl-]"
                  : "keys: Ctrl-] q leaves, Ctrl-] r resets";
  intro.push_back(keysLine);
  for (const auto& line : intro) {
    log(line);
    // The log has stderr already when it is not in a file alone.
    if (onTerminal_) std::fprintf(stderr, "hc11sim: %s\n", line.c_str());
  }
  std::fflush(stderr);

  if (keysFromTerminal_) {
    termios tio{};
    if (::tcgetattr(STDIN_FILENO, &tio) == 0) {
      savedStdin_ = tio;
      fatalRestore = tio;
      fatalRestoreSet = 1;
      for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signo, restoreAndDie);
      if (onTerminal_) {
        // Raw: every key, Ctrl-C among them, goes to the program, and what
        // the program sends reaches the screen unchanged.
        ::cfmakeraw(&tio);
      } else {
        tio.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      }
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &tio);
    }
  }
  startMicros_ = monotonicMicros();
  resetChip("power on");
  log_->flush();
}

RunApp::~RunApp() {
  if (savedStdin_) ::tcsetattr(STDIN_FILENO, TCSANOW, &*savedStdin_);
  fatalRestoreSet = 0;
  if (signalFd_ >= 0) ::close(signalFd_);
}

void RunApp::log(const std::string& line) { logAt(board_ ? board_->now() : 0.0, line); }

void RunApp::logAt(double chipSeconds, const std::string& line) {
  log_->line(static_cast<Micros>(std::llround(chipSeconds * 1e6)), line);
}

double RunApp::chipTarget() const {
  if (options_.fast) return board_->now() + fastStep;
  return static_cast<double>(monotonicMicros() - startMicros_) / 1e6;
}

void RunApp::resetChip(const std::string& cause) {
  report_.resetComing(cause);
  board_->reset();
  collect();
  if (board_->chip().specialMode()) {
    // The first character the boot ROM receives is a break: it jumps to the
    // start of EEPROM instead of loading a program.
    board_->hostSendsBreak(board_->now() + 0.001, breakLength);
    log("a break on RxD: the boot ROM jumps to the start of EEPROM");
  }
}

void RunApp::advanceChip(double until) {
  if (options_.runFor) until = std::min(until, *options_.runFor);
  while (board_->now() < until) {
    board_->runUntil(std::min(until, board_->now() + slice));
    collect();
  }
}

void RunApp::collect() {
  for (const auto& e : board_->takeEvents()) report_.event(e);
  for (const auto& sent : board_->takeSent()) {
    deliver(sent);
    report_.programByte(sent);
  }
  (void)board_
      ->takeBreaks();  // the A1's boot ROM sends one after reset; a terminal shows nothing of it
  report_.tick(board_->now());
}

void RunApp::deliver(const chip::SentByte& sent) {
  if (onTerminal_) {
    toTerminal_.push_back(sent.value);
    return;
  }
  if (opens_ == 0) {
    if (undelivered_++ == 0)
      log("nobody has the link open: what the program sends is lost until a terminal opens it");
    return;
  }
  if (hostBaud_ != 0 && std::abs(sent.baud - hostBaud_) > baudTolerance * hostBaud_) {
    if (garbled_++ < warningLimit)
      log(
          format("the program sends 0x%02X at %.0f baud, the terminal on the link listens at %u: "
                 "garbage to it, "
                 "not delivered",
                 unsigned{sent.value}, sent.baud, hostBaud_));
    return;
  }
  toLink_.push_back(sent.value);
}

void RunApp::handleKeys() {
  std::array<std::uint8_t, 256> buf;
  const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    keysOpen_ = false;
    log("no more keys (standard input ended)");
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const auto result = keys_.feed(buf[static_cast<std::size_t>(i)]);
    switch (result.action) {
      case EscapeKeys::Action::none:
        break;
      case EscapeKeys::Action::send:
        if (onTerminal_) {
          // A terminal has no baud rate: the keys arrive at the SCI's own.
          board_->setHostBaud(board_->chip().sci().baudRate());
          board_->hostSends(result.byte, board_->now());
        }
        break;
      case EscapeKeys::Action::leave:
        log("Ctrl-] q: leaving");
        quit_ = true;
        return;
      case EscapeKeys::Action::reset:
        resetChip("Ctrl-] r");
        break;
    }
  }
}

void RunApp::handleSignals() {
  signalfd_siginfo info{};
  while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    log(std::string("signal ") + ::strsignal(static_cast<int>(info.ssi_signo)) + ": leaving");
    quit_ = true;
  }
}

void RunApp::watchLink() {
  for (int e : port_->readOpenClose()) {
    const int before = opens_;
    opens_ = std::max(0, opens_ + e);
    if (before == 0 && opens_ > 0) {
      log("a terminal program opened the link");
      hostBaud_ = 0;
      readLink();
    }
    if (before > 0 && opens_ == 0) {
      readLink();
      log("the terminal program closed the link");
      toLink_.clear();
      port_->discardToHost();
    }
  }
}

void RunApp::checkLinkRate() {
  nextLineCheck_ = monotonicMicros() + lineCheckMicros;
  if (const auto tio = port_->slaveTermios()) {
    const unsigned baud = readLineSettings(*tio).baud;
    if (baud != 0 && baud != hostBaud_) {
      hostBaud_ = baud;
      board_->setHostBaud(baud);
      log(format("the link runs at %u baud", baud));
    }
  }
}

void RunApp::readLink() {
  checkLinkRate();
  std::array<std::uint8_t, 4097> buf;
  for (;;) {
    const ssize_t n = ::read(port_->master(), buf.data(), buf.size());
    if (n <= 0) return;                    // EAGAIN, or EIO with nobody on the slave side
    if (buf[0] != TIOCPKT_DATA) continue;  // a flush or flow-control notice
    for (ssize_t i = 1; i < n; ++i)
      board_->hostSends(buf[static_cast<std::size_t>(i)], board_->now());
  }
}

void RunApp::flushOut() {
  auto drain = [](int fd, std::vector<std::uint8_t>& bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.erase(bytes.begin(), bytes.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      bytes.clear();
    }
  };
  if (!toTerminal_.empty()) drain(STDOUT_FILENO, toTerminal_);
  if (port_ && opens_ > 0 && !toLink_.empty()) drain(port_->master(), toLink_);
}

int RunApp::run() {
  while (!quit_) {
    advanceChip(chipTarget());
    flushOut();
    log_->flush();
    if (options_.runFor && board_->now() >= *options_.runFor) {
      log(format("%g s of chip time have run (--run-for)", *options_.runFor));
      break;
    }

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    fds[count++] = {signalFd_, POLLIN, 0};
    const nfds_t keySlot = keysOpen_ ? count++ : 0;
    if (keysOpen_) fds[keySlot] = {STDIN_FILENO, POLLIN, 0};
    const nfds_t watchSlot = port_ ? count++ : 0;
    if (port_) fds[watchSlot] = {port_->watchFd(), POLLIN, 0};
    // A closed slave leaves the master hung up for good: it is only looked
    // at while someone has the link open.
    const nfds_t linkSlot = port_ && opens_ > 0 ? count++ : 0;
    if (linkSlot != 0)
      fds[linkSlot] = {port_->master(),
                       static_cast<short>(POLLIN | (toLink_.empty() ? 0 : POLLOUT)), 0};
    const int ready = ::poll(fds.data(), count, options_.fast ? 0 : pollMillis);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (opens_ > 0 && monotonicMicros() >= nextLineCheck_) checkLinkRate();
    if (ready <= 0) continue;

    if (fds[0].revents & POLLIN) handleSignals();
    if (keySlot != 0 && (fds[keySlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      // Keys belong to the moment they are read: the chip is brought up to it first.
      advanceChip(chipTarget());
      handleKeys();
    }
    if (watchSlot != 0 && (fds[watchSlot].revents & POLLIN)) watchLink();
    if (linkSlot != 0 && opens_ > 0 && (fds[linkSlot].revents & POLLIN)) {
      advanceChip(chipTarget());
      readLink();
    }
  }

  report_.finish(board_->now());
  if (undelivered_ > 1)
    log(format("%u bytes from the program found nobody on the link", undelivered_));
  if (!options_.dump.empty()) {
    const auto cells = board_->eepromWindow();
    if (auto err = writeFileAtomically(options_.dump, {cells.begin(), cells.end()}))
      log("dump: " + *err);
  }
  if (port_) port_->removeLink();
  log(format("exit after %.3f s of chip time", board_->now()));
  log_->flush();
  flushOut();
  if (savedStdin_) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &*savedStdin_);
    savedStdin_.reset();
    fatalRestoreSet = 0;
  }
  if (onTerminal_)
    std::fprintf(stderr, "%shc11sim: left after %.1f s\n", keysFromTerminal_ ? "\r\n" : "",
                 board_->now());
  return 0;
}

}  // namespace hc11::sim
