#include "hc11sim/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace hc11::sim {

namespace {

std::optional<Micros> parseSeconds(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || ec != std::errc{} || ptr != end || seconds < 0 || seconds > 86400)
    return std::nullopt;
  return static_cast<Micros>(seconds * 1e6);
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions result;
  auto& o = result.options;
  bool haveTarget = false;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  // Stuck cells need the EEPROM window, known only once --target is read.
  std::vector<std::string_view> stuckArgs;
  // Options as given, names only, for the ones that rule each other out.
  std::vector<std::string_view> given;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--")) {
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto need = [&](std::string_view& out) -> bool {
      auto v = value();
      if (!v) return false;
      out = *v;
      return true;
    };
    auto fault = [&](auto parser, auto& list) -> std::optional<std::string> {
      std::string_view v;
      if (!need(v)) return std::string(arg) + " needs a value";
      typename std::decay_t<decltype(list)>::value_type f;
      if (auto err = parser(v, f)) return std::string(arg) + ": " + *err;
      list.push_back(f);
      return std::nullopt;
    };

    std::string_view v;
    given.push_back(arg);
    if (arg == "-h" || arg == "--help") {
      result.help = true;
    } else if (arg == "--version") {
      if (inlineValue) return fail("--version takes no value");
      result.version = true;
    } else if (arg == "--target") {
      if (!need(v)) return fail("--target needs e2 or a1");
      auto variant = chip::parseVariant(v);
      if (!variant) return fail("--target: unknown target '" + std::string(v) + "' (e2 or a1)");
      o.variant = *variant;
      haveTarget = true;
    } else if (arg == "--link") {
      if (!need(v) || v.empty()) return fail("--link needs a path");
      o.link = v;
    } else if (arg == "--dump") {
      if (!need(v) || v.empty()) return fail("--dump needs a file");
      o.dump = v;
    } else if (arg == "--envoy") {
      if (!need(v) || v.empty()) return fail("--envoy needs a file");
      o.envoy = v;
    } else if (arg == "--log") {
      if (!need(v) || v.empty()) return fail("--log needs a file");
      o.log = v;
    } else if (arg == "--turnaround-csv") {
      if (!need(v) || v.empty()) return fail("--turnaround-csv needs a file");
      o.turnaroundCsv = v;
    } else if (arg == "--wire") {
      if (inlineValue) return fail("--wire takes no value");
      o.wire = true;
    } else if (arg == "--spin") {
      if (inlineValue) return fail("--spin takes no value");
      o.spin = true;
    } else if (arg == "--cpu") {
      if (inlineValue) return fail("--cpu takes no value");
      o.cpu = true;
    } else if (arg == "--keep-running") {
      if (inlineValue) return fail("--keep-running takes no value");
      o.keepRunning = true;
    } else if (arg == "--run") {
      if (inlineValue) return fail("--run takes no value");
      o.run = true;
    } else if (arg == "--bootstrap") {
      if (inlineValue) return fail("--bootstrap takes no value");
      o.bootstrap = true;
    } else if (arg == "--fast") {
      if (inlineValue) return fail("--fast takes no value");
      o.fast = true;
    } else if (arg == "--eeprom") {
      if (!need(v) || v.empty()) return fail("--eeprom needs a file");
      o.eeprom = v;
    } else if (arg == "--config") {
      if (!need(v)) return fail("--config needs a hexadecimal byte");
      auto byte = parseHex(v);
      if (!byte || *byte > 0xFF) return fail("--config: bad byte '" + std::string(v) + "'");
      o.config = static_cast<std::uint8_t>(*byte);
    } else if (arg == "--run-for") {
      if (!need(v)) return fail("--run-for needs seconds");
      auto s = parseSeconds(v);
      if (!s) return fail("--run-for: bad seconds '" + std::string(v) + "'");
      o.runFor = static_cast<double>(*s) / 1e6;
    } else if (arg == "--idle-reset") {
      if (!need(v)) return fail("--idle-reset needs seconds");
      auto s = parseSeconds(v);
      if (!s) return fail("--idle-reset: bad seconds '" + std::string(v) + "'");
      o.idleReset = *s;
    } else if (arg == "--reset-delay") {
      if (!need(v)) return fail("--reset-delay needs milliseconds");
      auto ms = parseDecimal(v);
      if (!ms || *ms > 60'000)
        return fail("--reset-delay: bad milliseconds '" + std::string(v) + "'");
      o.resetDelay = static_cast<Micros>(*ms) * 1000;
    } else if (arg == "--stuck") {
      if (!need(v)) return fail("--stuck needs ADDR=MASK[:N]");
      stuckArgs.push_back(v);
    } else if (arg == "--silent-after") {
      if (auto err = fault(parseEchoFault, o.faults.silentAfter)) return fail(*err);
    } else if (arg == "--stray") {
      if (auto err = fault(parseStray, o.faults.strays)) return fail(*err);
    } else if (arg == "--double-echo") {
      if (auto err = fault(parseEchoFault, o.faults.doubleEchoes)) return fail(*err);
      if (o.faults.doubleEchoes.back().echo == 0)
        return fail("--double-echo: echoes are numbered from 1");
    } else if (arg == "--late-echo") {
      if (auto err = fault(parseLate, o.faults.lateEchoes)) return fail(*err);
    } else if (arg == "--hangup-after") {
      if (auto err = fault(parseHangup, o.faults.hangups)) return fail(*err);
    } else if (arg == "--echo-ff") {
      FaultLimit limit;
      if (inlineValue)
        if (auto err = parseLimit(*inlineValue, limit)) return fail("--echo-ff: " + *err);
      o.faults.echoFf = limit;
    } else {
      return fail("unknown option '" + std::string(args[i]) + "'");
    }
  }
  if (result.help || result.version) return result;
  if (!haveTarget) return fail("--target e2|a1 is required");
  if (o.run) {
    static constexpr std::string_view forRun[] = {"--target", "--link",     "--eeprom", "--log",
                                                  "--dump",   "--config",   "--fast",   "--run-for",
                                                  "--run",    "--bootstrap"};
    for (auto name : given)
      if (std::find(std::begin(forRun), std::end(forRun), name) == std::end(forRun))
        return fail(std::string(name) + " cannot be used with --run");
    if (o.eeprom.empty()) return fail("--run needs --eeprom FILE");
    return result;
  }
  for (auto name : {"--eeprom", "--config", "--fast", "--run-for", "--bootstrap"})
    if (std::find(given.begin(), given.end(), name) != given.end())
      return fail(std::string(name) + " needs --run");
  if (o.keepRunning && !o.cpu) return fail("--keep-running needs --cpu");
  if (o.link.empty()) return fail("--link PATH is required");
  for (auto arg : stuckArgs) {
    StuckCell cell;
    if (auto err = parseStuck(arg, eepromWindow(o.variant), cell)) return fail("--stuck: " + *err);
    o.faults.stuck.push_back(cell);
  }
  if (o.cpu) {
    // On the emulated chip the answers are the envoy's own; faults that
    // rewrite them have no place there.
    const auto& f = o.faults;
    const char* refused = !f.silentAfter.empty()    ? "--silent-after"
                          : !f.strays.empty()       ? "--stray"
                          : !f.doubleEchoes.empty() ? "--double-echo"
                          : f.echoFf                ? "--echo-ff"
                          : !f.lateEchoes.empty()   ? "--late-echo"
                                                    : nullptr;
    if (refused)
      return fail(std::string(refused) +
                  " cannot be used with --cpu: the emulated chip answers with whatever its envoy "
                  "sends (--stuck and --hangup-after do work with it)");
  }
  return result;
}

std::string usageText() {
  return R"(usage: hc11sim --target e2|a1 --link PATH [options] [faults]
       hc11sim --run --target e2|a1 --eeprom FILE [--link PATH] [run options]

A virtual 68HC11 in serial bootstrap mode behind a pseudo-terminal. PATH
becomes a symlink to the terminal's slave side; point the installer at it.
Once it is there, one line on stdout says so: "hc11sim: PATH -> /dev/pts/N".

The target resets (sends one 00 byte, standing for the boot ROM's break) once
the host has the port open at 1200 baud raw, again after each close and
reopen, and when idle. By default a built-in model answers: it takes the FF
without echo, echoes 256 boot bytes, echoes count high, count low and mode,
then erases, programs and echoes each data byte with what the cell reads,
min(count, EEPROM size) of them, then runs and sends nothing until the next
reset. With --cpu an emulated chip answers instead, running the envoy the
host downloads and then the program it installed.

options:
  --target e2|a1        68HC811E2 (EEPROM F800-FFFF) or 68HC11A1 (B600-B7FF)
  --link PATH           symlink to create (a stale symlink is replaced)
  --cpu                 emulate the chip: CPU core, boot ROM, SCI, timer and
                        EEPROM. The host's envoy runs on it and its answers
                        are what the host gets; the log tells what the chip
                        did and what the installed program sends over the
                        SCI ("program says: ..."). Without --wire the chip
                        runs ahead as fast as it can whenever the host waits
                        for an answer: its own timing (characters, EEPROM
                        pulses) stays exact in chip time, the log shows it
                        as [chip SECONDS]. With --wire chip time follows the
                        wall clock. Of the faults, --stuck and --hangup-after
                        apply.
  --keep-running        with --cpu: once the installed program runs, a host
                        that opens the port again finds it running (no reset
                        on the open), so a terminal program can talk to it;
                        key r resets
  --dump FILE           EEPROM image, written after each data pass and at exit
                        (with --cpu also when the installed program starts
                        and when the host closes the port)
  --envoy FILE          report whether the 256 boot bytes match FILE (padded
                        with 01 or cut to 256 bytes)
  --log FILE            event log, one line per event (also on stderr when
                        stdin is a terminal, or when there is no --log; never
                        on a terminal that another program has: see below)
  --turnaround-csv FILE host turnaround per data byte in microseconds, one
                        per line (from the previous echo to the byte)
  --wire                real line timing: 8.33 ms a byte each way at 1200
                        baud, 2 or 10 ms a cell by the mode byte; bytes that
                        arrive while the SCI still holds one are lost
                        (overrun). Without it the target answers at once.
  --spin                poll without sleeping while the host has the port
                        open: bytes are seen and answers leave within
                        microseconds, not a wake-up later (for measurements;
                        keeps one core busy)
  --idle-reset SECONDS  reset after this long without traffic while the boot
                        ROM or the envoy waits for the host (default 3, 0 off)
  --reset-delay MS      settle time between the host configuring the port and
                        the reset (default 20)
  -h, --help            this text
  --version             the program's name and version

faults (each may be given more than once):
  Echoes are numbered per session, a session starting at each reset:
  1-256 are the boot bytes' echoes, 257 count high, 258 count low, 259 mode,
  260 onwards the data bytes (echo 260 + i for data byte i). The FF has no
  echo number. A fault ending in :S acts only in the first S sessions
  (sessions count resets from 1); without it, in every session.

  --stuck ADDR=MASK[:N] the cell at ADDR (hex) keeps only the bits in MASK
                        (hex): after programming it holds value | ~MASK.
                        :N limits it to the first N data passes.
  --silent-after N[:S]  send nothing after echo N (0: nothing after the
                        reset's 00); the target goes on working, unheard
  --stray N=VALUE[:S]   send the byte VALUE (hex) just before echo N
  --double-echo N[:S]   send echo N twice
  --echo-ff[=S]         echo the first byte (the FF), as no boot ROM does
  --late-echo N=MS[:S]  hold echo N back by MS milliseconds
  --hangup-after N[:S]  close the terminal after the Nth byte received since
                        the reset (the FF is byte 1; byte N is taken but not
                        echoed), then open a new one behind the same PATH

keys (when stdin is a terminal): r reset, q quit.
SIGINT, SIGTERM and SIGHUP end it cleanly: the dump is written and PATH removed.
In the background (started with &, or bg) it leaves the terminal alone: no
keys, no change to its settings, no log on it, no stop on SIGTTOU; fg gives it
its keys back. Started with its input elsewhere (a script's & gives it
/dev/null), it writes no log on a terminal either: give --log.

run mode: the program in an EEPROM image runs as on the board
  --run                 boot the emulated chip from --eeprom and run it: the
                        e2 resets in single-chip mode (vectors from the
                        EEPROM at FFD6-FFFF); the a1 starts in bootstrap mode
                        and is sent a break, on which its boot ROM jumps to
                        B600 (interrupts then go through the RAM pseudo-
                        vectors). The SCI is this terminal, in raw mode, at
                        the rate the program sets in BAUD; Ctrl-] q leaves,
                        Ctrl-] r resets, Ctrl-] Ctrl-] sends a Ctrl-]
  --eeprom FILE         the image: a file --dump wrote (the window's size), or
                        S-records, placed by their addresses
  --link PATH           the SCI on a pseudo-terminal at PATH instead, for a
                        terminal program (picocom, minicom) at the program's
                        baud rate; the log goes to stderr as well
  --log FILE            resets, vectors taken, port writes as the pins show
                        them, COP resets, illegal opcodes, WAI and STOP,
                        runaways into erased EEPROM or unmapped memory, and
                        what the program sends; times in chip seconds
  --dump FILE           the EEPROM as the program left it, at exit
  --config HEX          CONFIG (default: the factory value, COP off; e2 FB
                        turns the COP on)
  --bootstrap           start the e2 too through its boot ROM's jump to F800
                        (bootstrap mode, a break, RAM pseudo-vectors)
  --fast                chip time runs as fast as the computer allows
  --run-for SECONDS     leave after this much chip time
)";
}

}  // namespace hc11::sim
