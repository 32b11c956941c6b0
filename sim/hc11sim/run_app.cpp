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

// The chip is run in slices this long (0.5 ms), so what it sends leaves
// close to when it was sent; the loop looks at its inputs at least this
// often in chip time.
constexpr chip::Cycles sliceCycles = 1000;
constexpr int pollMillis = 1;
// With --fast, chip time a turn of the loop.
constexpr double fastStep = 0.01;
// And at least this often in host time, however far behind the chip is or
// however fast it runs: signals, keys and --run-for are looked at each turn.
constexpr std::int64_t turnBudgetMicros = 2'000;
// Keys read ahead from a pipe or a file, waiting for the SCI to take them.
constexpr std::size_t keysAhead = 4096;
// What the program sends, held for a standard output that does not take it.
constexpr std::size_t unreadLimit = 1 << 20;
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

}  // namespace

RunApp::RunApp(SimOptions options)
    : options_(std::move(options)),
      onTerminal_(options_.link.empty()),
      report_([this](double at, const std::string& line) { logAt(at, line); }),
      terminal_(onTerminal_ ? UserTerminal::Mode::raw : UserTerminal::Mode::keys) {
  keysFromTerminal_ = terminal_.isTerminal();
  // On the terminal the program's output has the screen; the log goes only
  // to its file.
  const bool logOnStderr = !onTerminal_ && (options_.log.empty() || keysFromTerminal_);
  log_ = std::make_unique<SimLog>(options_.log,
                                  [logOnStderr] { return logOnStderr && logMayUseStderr(); });
  if (options_.runFor) runForCycles_ = chip::ceilCycles(chip::cyclesIn(*options_.runFor));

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
    if (onTerminal_ && mayWrite(STDERR_FILENO)) std::fprintf(stderr, "hc11sim: %s\n", line.c_str());
  }
  std::fflush(stderr);

  // On the terminal raw: every key, Ctrl-C among them, goes to the program,
  // and what the program sends reaches the screen unchanged. Only while
  // hc11sim has the terminal in the foreground.
  terminal_.update();
  if (port_) printLinkLine(options_.link, port_->slaveName());
  startMicros_ = monotonicMicros();
  resetChip("power on");
  log_->flush();
}

RunApp::~RunApp() {
  terminal_.giveBack();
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

bool RunApp::advanceChip(double until) {
  // Counted in whole E cycles: a time in seconds can fall a hair after the
  // last cycle the chip reaches for it, and a loop on seconds would not end.
  chip::Cycles target = chip::ceilCycles(chip::cyclesIn(until));
  if (runForCycles_) target = std::min(target, *runForCycles_);
  const std::int64_t giveUpAt = monotonicMicros() + turnBudgetMicros;
  while (board_->chip().now() < target) {
    board_->runUntil(chip::toSeconds(std::min(target, board_->chip().now() + sliceCycles)));
    collect();
    feedKeys();
    if (monotonicMicros() >= giveUpAt) return board_->chip().now() >= target;
  }
  return true;
}

bool RunApp::runForOver() const { return runForCycles_ && board_->chip().now() >= *runForCycles_; }

void RunApp::feedKeys() {
  // A key goes onto RxD once the line is free and the program has taken
  // the one before it, so none overruns the SCI, however many a pipe holds.
  while (!keysWaiting_.empty()) {
    auto& chip = board_->chip();
    if (chip.rxLine().busyUntil() > static_cast<double>(chip.now()) || !chip.sci().receiverReady())
      return;
    // A terminal has no baud rate: the keys arrive at the SCI's own.
    board_->setHostBaud(board_->chip().sci().baudRate());
    board_->hostSends(keysWaiting_.front(), board_->now());
    keysWaiting_.pop_front();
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
    if (toTerminal_.size() < unreadLimit) {
      toTerminal_.push_back(sent.value);
    } else if (untaken_++ == 0) {
      log("standard output does not take what the program sends: bytes for it are dropped");
    }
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
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n < 0 && errno == EIO && keysFromTerminal_) {
    // Another job has the terminal in the foreground now.
    terminal_.update();
    return;
  }
  if (n <= 0) {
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
        if (onTerminal_) keysWaiting_.push_back(result.byte);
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
  SignalHandlers handlers;
  handlers.end = [this](int signo) {
    log(std::string("signal ") + ::strsignal(signo) + ": leaving");
    quit_ = true;
  };
  handlers.suspend = [this] {
    log("SIGTSTP: the terminal is put back, and hc11sim stops until continued");
    log_->flush();
    terminal_.giveBack();
  };
  handlers.resumed = [this] { terminal_.update(); };
  takeSignals(signalFd_, handlers);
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

void RunApp::flushOut(int waitMillis) {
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
  // Standard output blocks, and is shared with the shell (it stays so): it
  // gets what it has room for, a little at a time, so that a terminal or a
  // pipe that is not read holds neither the loop nor the signals it looks at.
  auto drainRoom = [waitMillis](std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t chunk = 256;
    while (!bytes.empty()) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&p, 1, waitMillis) <= 0) return;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        bytes.clear();
        return;
      }
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), std::min(bytes.size(), chunk));
      if (n > 0) {
        bytes.erase(bytes.begin(), bytes.begin() + n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        bytes.clear();
      }
    }
  };
  if (!toTerminal_.empty()) {
    if (mayWrite(STDOUT_FILENO)) {
      drainRoom(toTerminal_);
    } else {
      // A terminal another job has in the foreground is not written on.
      if (unshown_ == 0)
        log("hc11sim is not in the foreground: what the program sends is not shown");
      unshown_ += static_cast<unsigned>(toTerminal_.size());
      toTerminal_.clear();
    }
  }
  if (port_ && opens_ > 0 && !toLink_.empty()) drain(port_->master(), toLink_);
}

int RunApp::run() {
  while (!quit_) {
    const bool caughtUp = advanceChip(chipTarget());
    flushOut();
    log_->flush();
    if (runForOver()) {
      log(format("%g s of chip time have run (--run-for)", *options_.runFor));
      break;
    }

    // The keys are read while they are hc11sim's: a pipe or a file (as far
    // ahead as the SCI lets them go), or the terminal while it is in the
    // foreground.
    const bool ownKeys = keysFromTerminal_ ? terminal_.update() : keysWaiting_.size() < keysAhead;
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    fds[count++] = {signalFd_, POLLIN, 0};
    const nfds_t keySlot = keysOpen_ && ownKeys ? count++ : 0;
    if (keySlot != 0) fds[keySlot] = {STDIN_FILENO, POLLIN, 0};
    const nfds_t watchSlot = port_ ? count++ : 0;
    if (port_) fds[watchSlot] = {port_->watchFd(), POLLIN, 0};
    // A closed slave leaves the master hung up for good: it is only looked
    // at while someone has the link open.
    const nfds_t linkSlot = port_ && opens_ > 0 ? count++ : 0;
    if (linkSlot != 0)
      fds[linkSlot] = {port_->master(),
                       static_cast<short>(POLLIN | (toLink_.empty() ? 0 : POLLOUT)), 0};
    // A chip behind the clock (or with --fast) only looks and goes on.
    const int ready = ::poll(fds.data(), count, options_.fast || !caughtUp ? 0 : pollMillis);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (opens_ > 0 && monotonicMicros() >= nextLineCheck_) checkLinkRate();
    if (ready <= 0) continue;

    if (fds[0].revents & POLLIN) handleSignals();
    if (quit_) break;
    if (keySlot != 0 && (fds[keySlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      // Keys belong to the moment they are read: the chip is brought up to it first.
      if (!options_.fast) advanceChip(chipTarget());
      handleKeys();
      feedKeys();
    }
    if (watchSlot != 0 && (fds[watchSlot].revents & POLLIN)) watchLink();
    if (linkSlot != 0 && opens_ > 0 && (fds[linkSlot].revents & POLLIN)) {
      if (!options_.fast) advanceChip(chipTarget());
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
  if (untaken_ > 0) log(format("%u bytes for standard output were dropped", untaken_));
  log(format("exit after %.3f s of chip time", board_->now()));
  log_->flush();
  // What is left goes out if the terminal takes it soon.
  flushOut(100);
  const bool wasRaw = terminal_.taken();
  terminal_.giveBack();
  if (onTerminal_ && mayWrite(STDERR_FILENO))
    std::fprintf(stderr, "%shc11sim: left after %.1f s\n", wasRaw ? "\r\n" : "", board_->now());
  return 0;
}

}  // namespace hc11::sim
