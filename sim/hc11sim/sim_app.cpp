#include "hc11sim/sim_app.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#include "hc11sim/ending_signals.h"
#include "hc11sim/user_terminal.h"
#include "target/chip_target.h"
#include "target/target_model.h"

namespace hc11::sim {

namespace {

// While a reset waits for the host to finish setting the port up, the
// termios is looked at often; otherwise only now and then, to log changes
// that come without a packet-mode notice.
constexpr Micros lineCheckArmed = 2'000;
constexpr Micros lineCheckIdle = 50'000;
// Bytes for a host that has the port open but does not read it: a real line
// would lose them in the host's UART, here they wait up to this many.
constexpr std::size_t unreadLimit = 16 * 1024;
// How often a job in the background looks whether it has the terminal.
constexpr Micros foregroundCheck = 200'000;

// CLOCK_MONOTONIC does not jump when the system time is set, so deadlines and log times stay in
// order.
Micros monotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Micros>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Set once while the program starts: now() and with it the times handed to the target, the trigger
// and the log count from here.
const Micros origin = monotonicMicros();

// The end shown is the last byte inside: a base of B600 with 512 bytes prints as B600-B7FF.
std::string describeWindow(Variant v) {
  const auto w = eepromWindow(v);
  char buf[96];
  std::snprintf(buf, sizeof buf, "target %s, EEPROM %04X-%04X (%u bytes)",
                std::string(chip::variantName(v)).c_str(), unsigned{w.base},
                unsigned{w.base} + w.size - 1u, unsigned{w.size});
  return buf;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read envoy file " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

SimApp::SimApp(SimOptions options)
    : options_(std::move(options)),
      terminal_(UserTerminal::Mode::keys),
      interactive_(terminal_.isTerminal()),
      trigger_(options_.resetDelay) {
  // The copy on stderr, only where it runs over no other program's screen.
  const bool logOnStderr = interactive_ || options_.log.empty();
  log_ = std::make_unique<SimLog>(options_.log,
                                  [logOnStderr] { return logOnStderr && logMayUseStderr(); });

  std::optional<EnvoyReference> envoy;
  if (!options_.envoy.empty()) {
    auto bytes = readWholeFile(options_.envoy);
    envoy = EnvoyReference{options_.envoy, fitEnvoy(bytes)};
  }
  if (!options_.turnaroundCsv.empty()) {
    turnaroundFile_ = std::fopen(options_.turnaroundCsv.c_str(), "w");
    if (!turnaroundFile_) throw std::runtime_error("cannot write " + options_.turnaroundCsv);
  }

  signalFd_ = watchEndingSignals();

  port_ = std::make_unique<PtyPort>(options_.link);

  const Micros t = now();
  log(t, describeWindow(options_.variant));
  if (options_.cpu) {
    ChipTargetConfig config;
    config.variant = options_.variant;
    config.wire = options_.wire;
    config.idleReset = options_.idleReset;
    config.stuck = options_.faults.stuck;
    config.hangups = options_.faults.hangups;
    config.envoy = std::move(envoy);
    auto chip = std::make_unique<ChipTarget>(std::move(config), *this, t);
    chip_ = chip.get();
    target_ = std::move(chip);
  } else {
    TargetConfig config;
    config.variant = options_.variant;
    config.wire = options_.wire;
    config.idleReset = options_.idleReset;
    config.faults = options_.faults;
    config.envoy = std::move(envoy);
    target_ = std::make_unique<TargetModel>(std::move(config), *this);
  }
  if (!port_->replacedTarget().empty())
    log(t, "replaced the old link " + options_.link + " -> " + port_->replacedTarget());
  log(t, "link " + options_.link + " -> " + port_->slaveName());
  char idle[32] = "off";
  if (options_.idleReset > 0)
    std::snprintf(idle, sizeof idle, "%g s", static_cast<double>(options_.idleReset) / 1e6);
  const std::string timing =
      options_.cpu ? (options_.wire ? "chip time follows the wall clock"
                                    : "chip time runs ahead while the host waits for an answer")
                   : (options_.wire ? "wire timing on (1200 baud 8N1)" : "wire timing off");
  log(t, timing + ", idle reset " + idle + ", reset " + std::to_string(options_.resetDelay / 1000) +
             " ms after the host sets the port up");
  if (options_.keepRunning)
    log(t,
        "once the installed program runs, it keeps running when the host closes and reopens the "
        "port "
        "(--keep-running; key r resets)");
  if (!options_.cpu)
    log(t,
        "echoes are numbered per session from the first boot byte (1-256 boot, 257-259 count and "
        "mode, "
        "260 + i data byte i)");
  for (const auto& line : options_.faults.describe()) log(t, line);
  writeDump();

  // The keys only while hc11sim has the terminal in the foreground: started
  // with & it leaves the terminal alone, and it takes the keys when fg
  // brings it back.
  if (interactive_)
    log(t, terminal_.update() ? "keys: r reset, q quit"
                              : "keys: none while in the background (r reset, q quit "
                                "once in the foreground)");
  log_->flush();
  announceLink();
}

void SimApp::announceLink() { printLinkLine(options_.link, port_->slaveName()); }

SimApp::~SimApp() {
  terminal_.giveBack();
  if (turnaroundFile_) std::fclose(turnaroundFile_);
  if (signalFd_ >= 0) ::close(signalFd_);
}

Micros SimApp::now() const { return monotonicMicros() - origin; }

void SimApp::log(Micros at, std::string_view line) { log_->line(at, line); }

void SimApp::dataPassEnded(const EepromModel&) {
  writeDump();
  if (turnaroundFile_) std::fflush(turnaroundFile_);
}

// Writes the image it is handed, where dataPassEnded() asks target_ for the current one.
void SimApp::eepromSettled(std::span<const std::uint8_t> image) {
  writeDump(image);
  if (turnaroundFile_) std::fflush(turnaroundFile_);
}

void SimApp::turnaround(unsigned, Micros micros) {
  if (turnaroundFile_) std::fprintf(turnaroundFile_, "%lld\n", static_cast<long long>(micros));
}

// Reads the image through target_, so it must not be reached with a dump file named before the
// constructor has set target_.
void SimApp::writeDump() {
  if (options_.dump.empty()) return;
  writeDump(target_->eepromImage());
}

void SimApp::writeDump(std::span<const std::uint8_t> image) {
  if (options_.dump.empty()) return;
  // A failed dump is logged and the run goes on.
  if (auto err = writeFileAtomically(options_.dump, {image.begin(), image.end()}))
    log(now(), "dump: " + *err);
}

void SimApp::hostOpened(Micros t) {
  log(t, "host opened the port");
  unreadReported_ = false;
  // The trigger and the target have to know of the host before checkLine(), which passes the
  // line's settings on to both.
  trigger_.hostOpened(t);
  target_->setHostAttached(true, t);
  line_.reset();  // log the settings the host finds
  checkLine(t);
}

void SimApp::hostClosed(Micros t, const char* how) {
  // Bytes the host wrote just before closing still count.
  readMaster(t);
  // Whoever looks at the dump once the host has gone sees what it left.
  if (options_.cpu) writeDump();
  log(t, std::string(how) + " (target: " + std::string(target_->stateName()) + ")");
  // What this host left unread must not reach the next one, whether it waits here or already in
  // the pseudo-terminal.
  outBuf_.clear();
  port_->discardToHost();
  openCount_ = 0;
  trigger_.hostClosed();
  target_->setHostAttached(false, t);
}

void SimApp::checkLine(Micros t) {
  auto tio = port_->slaveTermios();
  if (!tio) return;
  LineSettings s = readLineSettings(*tio);
  const bool changed = !line_ || s != *line_;
  if (changed) log(t, "host line: " + s.describe());
  line_ = s;
  target_->setHostBaud(s.baud);
  trigger_.lineSeen(s.configured() ? ResetTrigger::Line::boot
                    : s.canonical  ? ResetTrigger::Line::cooked
                                   : ResetTrigger::Line::otherSpeed,
                    changed, t);
  nextLineCheck_ = t + (trigger_.armed() ? lineCheckArmed : lineCheckIdle);
}

// The master is in packet mode: the first byte of a read is a status, and data follows only when
// it is TIOCPKT_DATA. The buffer thus has room for 4096 data bytes and that status. It reads until
// nothing is left.
void SimApp::readMaster(Micros t) {
  std::array<std::uint8_t, 4097> buf;
  for (;;) {
    ssize_t n = ::read(port_->master(), buf.data(), buf.size());
    if (n <= 0) return;  // EAGAIN, or EIO with nobody on the slave side
    if (buf[0] == TIOCPKT_DATA) {
      if (n > 1) {
        // The host may have changed the speed just before writing, so the target gets the baud
        // rate first and the bytes after it.
        checkLine(t);
        target_->receive(
            std::span<const std::uint8_t>(buf.data() + 1, static_cast<std::size_t>(n - 1)), t);
      }
      continue;
    }
    const auto status = buf[0];
    if (status & TIOCPKT_FLUSHREAD) {
      log(t, "host flushed its input");
      trigger_.flushSeen(t);
    }
    if (status & TIOCPKT_FLUSHWRITE) log(t, "host flushed its output");
    // A status packet can stem from the host setting the port up, so the settings are looked at
    // without waiting for the next check.
    checkLine(t);
  }
}

void SimApp::handleKeys(Micros t) {
  char keys[64];
  ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
  if (n < 0 && errno == EIO) {
    // Another job has the terminal in the foreground now.
    terminal_.update();
    return;
  }
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    // Keyboard gone; keep serving the host.
    interactive_ = false;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (keys[i] == 'r' || keys[i] == 'R') target_->reset(t, "key r");
    if (keys[i] == 'q' || keys[i] == 'Q') {
      log(t, "key q: quitting");
      quit_ = true;
    }
  }
}

void SimApp::followTerminal(Micros t) {
  if (!interactive_) return;
  const bool before = terminal_.taken();
  if (terminal_.update() == before) return;
  log(t, before ? "in the background: no keys" : "in the foreground: keys r reset, q quit");
}

void SimApp::hangUp(Micros t) {
  // The name is taken before renew(), after which slaveName() gives the new port for the log line.
  const std::string old = port_->slaveName();
  outBuf_.clear();
  port_->renew();
  openCount_ = 0;
  trigger_.hostClosed();
  target_->setHostAttached(false, t);
  line_.reset();
  log(t, "hung up " + old + "; link " + options_.link + " -> " + port_->slaveName());
}

void SimApp::flushOut(Micros t) {
  while (!outBuf_.empty()) {
    ssize_t n = ::write(port_->master(), outBuf_.data(), outBuf_.size());
    if (n > 0) {
      outBuf_.erase(outBuf_.begin(), outBuf_.begin() + n);
      continue;
    }
    // The rest stays in outBuf_; run() asks for POLLOUT while it is not empty and tries again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    log(t, "write to the host failed: " + std::string(std::strerror(errno)));
    outBuf_.clear();
  }
}

int SimApp::run() {
  while (!quit_) {
    Micros t = now();
    followTerminal(t);
    std::optional<Micros> deadline = target_->nextDeadline();
    auto consider = [&](std::optional<Micros> d) {
      if (d && (!deadline || *d < *deadline)) deadline = d;
    };
    consider(trigger_.deadline());
    if (openCount_ > 0) consider(nextLineCheck_);
    // fg gives a job that runs the terminal without a signal: a job in the
    // background looks now and then whether it has it.
    if (interactive_ && !terminal_.taken()) consider(t + foregroundCheck);

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    fds[count++] = {signalFd_, POLLIN, 0};
    fds[count++] = {port_->watchFd(), POLLIN, 0};
    const nfds_t stdinSlot = interactive_ && terminal_.taken() ? count++ : 0;
    if (stdinSlot != 0) fds[stdinSlot] = {STDIN_FILENO, POLLIN, 0};
    // A closed slave leaves the master permanently hung up, so it is
    // only polled while the host has the port open.
    const nfds_t masterSlot = openCount_ > 0 ? count++ : 0;
    if (openCount_ > 0)
      fds[masterSlot] = {port_->master(),
                         static_cast<short>(POLLIN | POLLPRI | (outBuf_.empty() ? 0 : POLLOUT)), 0};

    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (options_.spin && openCount_ > 0) {
      timeoutPtr = &timeout;  // zero: look and come straight back
    } else if (deadline) {
      Micros wait = std::max<Micros>(0, *deadline - t);
      timeout.tv_sec = static_cast<time_t>(wait / 1'000'000);
      timeout.tv_nsec = static_cast<long>(wait % 1'000'000) * 1000;
      timeoutPtr = &timeout;
    }
    log_->flush();  // nothing waits in the log while the loop sleeps
    int ready = ::ppoll(fds.data(), count, timeoutPtr, nullptr);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("ppoll failed");
    t = now();

    if (fds[0].revents & POLLIN) {
      SignalHandlers handlers;
      handlers.end = [&](int signo) {
        log(t, std::string("signal ") + ::strsignal(signo) + ": quitting");
        quit_ = true;
      };
      handlers.suspend = [&] {
        log(t, "SIGTSTP: the terminal is put back, and hc11sim stops until continued");
        log_->flush();
        terminal_.giveBack();
      };
      handlers.resumed = [&] { followTerminal(now()); };
      takeSignals(signalFd_, handlers);
    }
    if (fds[1].revents & POLLIN) {
      for (int e : port_->readOpenClose()) {
        const int before = openCount_;
        openCount_ = std::max(0, openCount_ + e);
        if (before == 0 && openCount_ > 0) hostOpened(t);
        if (before > 0 && openCount_ == 0) hostClosed(t, "host closed the port");
      }
    }
    if (stdinSlot != 0 && (fds[stdinSlot].revents & (POLLIN | POLLHUP))) handleKeys(t);
    if (masterSlot != 0 && openCount_ > 0) {
      const short rev = fds[masterSlot].revents;
      if (rev & (POLLIN | POLLPRI)) readMaster(t);
      // A hang-up seen by this ppoll may be stale: a host that closed
      // and reopened the port between the ppoll and the watch's read
      // leaves POLLHUP in revents although the new open holds the
      // slave. Only a hang-up that is still there counts.
      pollfd still{port_->master(), POLLIN, 0};
      const bool hungUp = (rev & POLLHUP) && !(rev & POLLIN) && ::poll(&still, 1, 0) >= 0 &&
                          (still.revents & POLLHUP) && !(still.revents & POLLIN);
      if (hungUp) {
        // The close notice comes before the hang-up, so this only
        // happens if the watch missed it; do not spin on it.
        for (int e : port_->readOpenClose()) openCount_ = std::max(0, openCount_ + e);
        if (openCount_ > 0)
          hostClosed(t, "host hung up");
        else
          hostClosed(t, "host closed the port");
      }
    }
    if (openCount_ > 0 && t >= nextLineCheck_) checkLine(t);
    if (trigger_.fire(t)) {
      // A board that runs its program resets only when someone presses the
      // button: with --keep-running a host opening the port finds it running.
      if (options_.keepRunning && chip_ && chip_->programRunning())
        log(t, "the installed program keeps running (--keep-running): no reset for this host");
      else
        target_->reset(t, "host set the port to " + (line_ ? line_->describe() : std::string("?")));
    }

    for (const auto& out : target_->takeDue(t)) {
      if (out.kind == Output::Kind::hangup) {
        hangUp(t);
        break;
      }
      if (openCount_ > 0 && outBuf_.size() < unreadLimit)
        outBuf_.push_back(out.byte);
      else if (openCount_ > 0) {
        if (!unreadReported_) log(t, "the host is not reading: bytes for it are dropped");
        unreadReported_ = true;
      } else if (dropped_++ < 8) {
        char text[64];
        std::snprintf(text, sizeof text, "port closed: 0x%02X not delivered", out.byte);
        log(t, text);
      }
    }
    if (openCount_ > 0) flushOut(t);
    log_->flush();
  }

  const Micros t = now();
  target_->shutdown(t);
  writeDump();
  if (turnaroundFile_) std::fflush(turnaroundFile_);
  port_->removeLink();
  log(t, "exit");
  log_->flush();
  return 0;
}

}  // namespace hc11::sim
