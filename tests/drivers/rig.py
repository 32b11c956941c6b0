#!/usr/bin/env python3
"""The installers on real kernel serial drivers: a QEMU guest booting
Debian's kernel with a busybox initramfs runs kavlen or tormid, statically
linked, on the guest's ttyS0 (the 8250 driver) or on an emulated FTDI
adapter (the guest's ftdi_sio, /dev/ttyUSB0). hc11sim, on the host, is the
board at the other end of the QEMU character device. The installer's
terminal is a pseudo-terminal inside the guest (termrun), which answers the
real prompts; the guest's console tells this script what happened.

    rig.py --build BUILD --case NAME [--keep DIR]
    rig.py --build BUILD --list

Exit status 0 when the case passed, 1 when it failed, 77 when something the
guest needs is missing (ctest shows the case as skipped, naming it).
"""

import argparse
import base64
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

MODE_PROMPT = "Press [ESC] if you do not want to proceed"
EXIT_PROMPT = "Press [ESC] to return to editor."
INSTALLING = "Installing user software:"
COMPLETE = "Downloading complete."
BANNER = "BOOTLOAD START"
LOADING = "Loading the programming system into the HC11..."


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def cache_dir():
    return os.environ.get("HC11_GUEST_CACHE") or os.path.expanduser("~/.cache/hc11-guest")


def srecords(data, address, per_record=16):
    out = []
    for done in range(0, len(data), per_record):
        chunk = data[done:done + per_record]
        a = (address + done) & 0xFFFF
        length = len(chunk) + 3
        total = length + (a >> 8) + (a & 0xFF) + sum(chunk)
        out.append("S1%02X%04X%s%02X\r\n" % (length, a, chunk.hex().upper(), ~total & 0xFF))
    return "".join(out) + "S9030000FC\r\n"


def quiet_program(size, step=7, offset=1):
    """Stays where it is (BRA *), then filler: once the envoy starts it, it
    sends nothing a later run could take for a reset's sign of life."""
    data = bytearray((i * step + offset) & 0xFF for i in range(size))
    if size >= 2:
        data[0:2] = b"\x20\xFE"
    return bytes(data)


PROGRAMS = {
    "kavlen": {"target": "e2", "base": 0xF800, "capacity": 2048, "envoy": "kavlen.BIN"},
    "tormid": {"target": "a1", "base": 0xB600, "capacity": 512, "envoy": "tormid.BIN"},
}
DEVICES = {"8250": "/dev/ttyS0", "ftdi": "/dev/ttyUSB0"}


class Failed(Exception):
    pass


class Guest:
    """One boot of the guest for one case."""

    def __init__(self, args, work, driver, link_path, case_script, extra_files=None,
                 telnet_port=None):
        self.args, self.work, self.driver = args, work, driver
        self.lines = []
        self.lock = threading.Condition()
        self.handlers = {}
        self.marks = {}
        self.started = None
        self.accel = None
        self._build_initramfs(case_script, extra_files or {})
        self.qmp_path = os.path.join(work, "qmp.sock")
        cmd = self._command(link_path, telnet_port)
        self.console_log = open(os.path.join(work, "console.log"), "w")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _command(self, link_path, telnet_port):
        cache = cache_dir()
        qemu = shutil.which("qemu-system-x86_64")
        cmd = [qemu, "-M", "pc", "-m", "256", "-smp", "1", "-nodefaults", "-no-user-config",
               "-display", "none", "-no-reboot",
               "-kernel", os.path.join(cache, "vmlinuz"),
               "-initrd", os.path.join(self.work, "initrd.cpio"),
               "-append", "console=ttyS1 quiet loglevel=3 panic=-1 tsc=reliable",
               "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path]
        self.accel = accelerator()
        cmd += ["-accel", self.accel]
        if telnet_port:
            cmd += ["-chardev", "socket,id=link,host=127.0.0.1,port=%d,server=on,wait=on,"
                    "telnet=on" % telnet_port]
            # A socket carries no rate: QEMU's UART model says in its trace
            # which rate the guest's driver set, for the bridge to follow.
            if uart_trace_available():
                cmd += ["-D", os.path.join(self.work, "uart.trace"),
                        "-trace", "serial_update_parameters"]
        else:
            cmd += ["-chardev", "serial,id=link,path=%s" % link_path]
        if self.driver == "8250":
            cmd += ["-serial", "chardev:link"]
        else:
            cmd += ["-serial", "null"]
        cmd += ["-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con"]
        if self.driver == "ftdi":
            cmd += ["-device", "qemu-xhci,id=xhci",
                    "-device", "usb-serial,id=ftdi,chardev=link,bus=xhci.0"]
        return cmd

    def _build_initramfs(self, case_script, extra_files):
        cache = cache_dir()
        root = os.path.join(self.work, "root")
        shutil.rmtree(root, ignore_errors=True)
        for d in ("bin", "lib/modules", "case", "proc", "sys", "dev", "tmp", "etc", "var",
                  "run/lock"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.symlink("../run/lock", os.path.join(root, "var/lock"))
        shutil.copy(os.path.join(cache, "busybox"), os.path.join(root, "bin/busybox"))
        for name in os.listdir(os.path.join(cache, "modules")):
            shutil.copy(os.path.join(cache, "modules", name), os.path.join(root, "lib/modules"))
        for prog in ("kavlen", "tormid", "termrun"):
            shutil.copy(os.path.join(self.args.build, "tests", "drivers", prog + "_guest"),
                        os.path.join(root, "bin", prog))
        with open(os.path.join(root, "etc/passwd"), "w") as f:
            f.write("root:x:0:0:root:/:/bin/sh\nuser:x:1000:1000:user:/case:/bin/sh\n")
        with open(os.path.join(root, "etc/group"), "w") as f:
            f.write("root:x:0:\ndialout:x:20:\nuser:x:1000:\n")
        for name, content in extra_files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        if self.driver == "ftdi":
            open(os.path.join(root, "wait-usb"), "w").close()
        with open(os.path.join(root, "init"), "w") as f:
            f.write(INIT)
        os.chmod(os.path.join(root, "init"), 0o755)
        with open(os.path.join(root, "case.sh"), "w") as f:
            f.write(case_script)
        files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        with open(os.path.join(self.work, "initrd.cpio"), "wb") as out:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"], cwd=root,
                           input=files, stdout=out, check=True)

    def _read(self):
        buf = b""
        while True:
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.console_log.write(line + "\n")
                self.console_log.flush()
                self._line(line)
        with self.lock:
            self.lock.notify_all()

    def _line(self, line):
        m = re.match(r"^@@(\S+)\s?(.*)$", line)
        if m:
            key, value = m.group(1), m.group(2)
            with self.lock:
                self.marks.setdefault(key, []).append((time.monotonic(), value))
                self.lock.notify_all()
            handler = self.handlers.get(key)
            if handler:
                threading.Thread(target=handler, args=(value,), daemon=True).start()
        with self.lock:
            self.lines.append(line)
            self.lock.notify_all()

    def wait(self, limit):
        try:
            self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failed("the guest did not power off within %d s" % limit)
        self.reader.join(5)

    def mark(self, key):
        values = self.marks.get(key)
        return values[-1][1] if values else None

    def all_marks(self, key):
        return [v for _, v in self.marks.get(key, [])]

    def qmp(self, command, arguments=None):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.qmp_path)
        f = s.makefile("rwb")
        f.readline()
        for msg in ({"execute": "qmp_capabilities"},
                    {"execute": command, "arguments": arguments or {}}):
            f.write(json.dumps(msg).encode() + b"\n")
            f.flush()
            while True:
                reply = json.loads(f.readline())
                if "return" in reply or "error" in reply:
                    break
        s.close()
        if "error" in reply:
            raise Failed("QMP %s: %s" % (command, reply["error"]))
        return reply["return"]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def uart_trace_available():
    """Whether this QEMU traces the rate its UART model takes (a build with
    the log trace backend has the event)."""
    events = subprocess.run([shutil.which("qemu-system-x86_64"), "-trace", "help"],
                            capture_output=True, text=True).stdout
    return "serial_update_parameters" in events.split()


def accelerator():
    """KVM where the guest boots on it, else TCG. /dev/kvm is not enough: on
    a machine that is itself virtual KVM may open and the guest then hang
    before its first message. One probe boot answers, kept in the cache
    (HC11_GUEST_ACCEL=kvm|tcg decides instead)."""
    chosen = os.environ.get("HC11_GUEST_ACCEL")
    if chosen in ("kvm", "tcg"):
        return chosen
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg"
    stamp = os.path.join(cache_dir(), "accel")
    try:
        with open(stamp) as f:
            return f.read().strip()
    except OSError:
        pass
    # Without an initramfs the kernel soon stops at the missing root and
    # powers off (-no-reboot); its banner comes within a second or two.
    cmd = [shutil.which("qemu-system-x86_64"), "-M", "pc", "-m", "128", "-nodefaults",
           "-display", "none", "-no-reboot", "-accel", "kvm",
           "-kernel", os.path.join(cache_dir(), "vmlinuz"),
           "-append", "console=ttyS0 panic=-1", "-serial", "stdio"]
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    found = []

    def read():
        for line in proc.stdout:
            if b"Linux version" in line:
                found.append(True)
                break

    t = threading.Thread(target=read, daemon=True)
    t.start()
    t.join(20)
    proc.kill()
    proc.wait()
    result = "kvm" if found else "tcg"
    try:
        with open(stamp, "w") as f:
            f.write(result + "\n")
    except OSError:
        pass
    return result


INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmp /tmp
chmod 1777 /tmp /run/lock
for m in $(cat /lib/modules/order); do insmod /lib/modules/$m.ko; done
# The adapter's device node comes once the USB bus has enumerated it.
if [ -e /wait-usb ]; then
  n=0; while [ ! -e /dev/ttyUSB0 ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
fi
echo "@@booted $(cut -d' ' -f1 /proc/uptime)"
cd /case
sh /case.sh
echo "@@done $(cut -d' ' -f1 /proc/uptime)"
poweroff -f
"""

# Shell helpers every case script starts with.
CASE_HEAD = r"""
# A run that hangs is ended in time for the guest to report it.
export TERMRUN_LIMIT=100
up() { cut -d' ' -f1 /proc/uptime; }
# One line of its output per mark, so that the host reads it whole.
report() { key=$1; shift; "$@" 2>&1 | while IFS= read -r l; do echo "@@$key $l"; done; }
waitfor() { n=0; while [ ! -e "$1" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done; }
dumpb64() { echo "@@$1 $(base64 -w0 "$2" 2>/dev/null || base64 "$2" | tr -d '\n')"; }
"""


def install_steps(mode_key, during=None, extra=None, during_at=INSTALLING):
    """termrun's steps for a whole install: the mode key, optionally a
    command once the data pass has begun (or once `during_at` is on the
    screen), ESC at the end."""
    steps = ["--at", shq(MODE_PROMPT), "--keys", mode_key]
    if during:
        steps += ["--at", shq(during_at), "--sh", shq(during)]
    if extra:
        steps += extra
    steps += ["--at", shq(EXIT_PROMPT), "--keys", shq("\\e")]
    return " ".join(steps)


def shq(text):
    return "'" + text.replace("'", "'\\''") + "'"


def line_settings_script(dev):
    """Commands that report the line as the driver has it, and on the FTDI
    adapter its latency timer."""
    lat = "/sys/bus/usb-serial/devices/%s/latency_timer" % os.path.basename(dev)
    return ("stty -a -F %s > /tmp/stty.$1 2>&1; cat %s > /tmp/latency.$1 2>/dev/null"
            % (dev, lat))


class Case:
    def __init__(self, name, driver, fn, program="kavlen", cpu=False, limit=240):
        self.name, self.driver, self.fn = name, driver, fn
        self.program, self.cpu, self.limit = program, cpu, limit


def run_sim(args, work, program, cpu, extra=()):
    p = PROGRAMS[program]
    link = os.path.join(work, "link")
    cmd = [os.path.join(args.build, "hc11sim"), "--target", p["target"], "--link", link,
           "--dump", os.path.join(work, "dump.bin"),
           "--log", args.sim_log or os.path.join(work, "sim.log")]
    if "--envoy" not in extra:
        cmd += ["--envoy", os.path.join(args.build, p["envoy"])]
    if cpu:
        cmd.append("--cpu")
    cmd += list(extra)
    sim = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(link):
        if time.monotonic() > deadline or sim.poll() is not None:
            raise Failed("hc11sim did not make its link")
        time.sleep(0.02)
    return sim, link


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Check:
    def __init__(self):
        self.failures = []

    def that(self, ok, what):
        print(("  ok    " if ok else "  FAIL  ") + what)
        if not ok:
            self.failures.append(what)
        return ok


def stty_words(text):
    return set(re.split(r"[\s;]+", text or ""))


def check_line(check, guest, when, baud=1200):
    """The line as the driver reports it while the installer has it."""
    stty = " ".join(guest.all_marks("stty." + when))
    words = stty_words(stty)
    check.that("speed %d baud" % baud in stty, "%s: the driver runs the line at %d baud"
               % (when, baud))
    # Faults are marked in the stream (parmrk, inpck), nothing is stripped
    # or translated, and no byte is taken for flow control.
    for w in ("cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "clocal", "cread",
              "hupcl", "-icanon", "-echo", "-isig", "-opost", "parmrk", "inpck", "-ignbrk",
              "-brkint", "-ignpar", "-istrip", "-icrnl"):
        check.that(w in words, "%s: %s" % (when, w))
    check.that("min = 1; time = 0" in stty, "%s: a read takes what is there (min 1, time 0)"
               % when)


def screen_text(guest, key="screen"):
    """What the installer wrote to its terminal, without colour and cursor
    sequences, lines ended by a plain line feed."""
    raw = guest.mark(key)
    try:
        text = base64.b64decode(raw or "").decode("utf-8", "replace")
    except ValueError:
        return ""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r\n", "\n").replace("\r", "\n")


def words(text):
    return " ".join(text.split())


def termrun_result(guest, key="termrun"):
    return {m.group(1): m.group(2) for m in
            (re.match(r"^termrun: (\S+) (.*)$", v) for v in guest.all_marks(key)) if m}


def common_files(program, data):
    p = PROGRAMS[program]
    with open(os.path.join(SOURCE, "envoy", p["envoy"]), "rb") as f:
        envoy = f.read()
    return {"case/LATEST.S19": srecords(data, p["base"]).encode(), "case/" + p["envoy"]: envoy}


def installer_run(tag, dev, program, steps, prefix=""):
    """Shell lines that run the installer in termrun and report how it went
    under marks named after `tag`."""
    return r"""
t0=$(up)
%sHC11_COM1=%s termrun /tmp/%s.log %s -- %s > /tmp/%s.out
echo "@@%s.status $? $t0 $(up)"
report %s.termrun cat /tmp/%s.out
dumpb64 %s.screen /tmp/%s.log
""" % (prefix, dev, tag, steps, program, tag, tag, tag, tag, tag, tag)


class Run:
    """One installer run's outcome as the guest reported it."""

    def __init__(self, guest, tag):
        status = (guest.mark(tag + ".status") or "").split()
        self.status = int(status[0]) if status else None
        self.seconds = float(status[2]) - float(status[1]) if len(status) == 3 else None
        self.ended_at = float(status[2]) if len(status) == 3 else None
        self.screen = screen_text(guest, tag + ".screen")
        self.termrun = termrun_result(guest, tag + ".termrun")

    def restored(self):
        return self.termrun.get("terminal") == "restored"


def expect_installed(c, ctx, run, program, data, what="the run"):
    c.that(run.status == 0, "%s ended with status 0 (got %s)" % (what, run.status))
    c.that(COMPLETE in run.screen, "%s: the screen says \"%s\"" % (what, COMPLETE))
    c.that(run.restored(), "%s: the terminal's settings are as before" % what)
    window = bytearray(b"\xFF" * PROGRAMS[program]["capacity"])
    window[:len(data)] = data
    if ctx.case.cpu and program == "kavlen" and len(data) <= 0x7D6:
        # Our E2 envoy's default vector list, after a program that stops
        # short of FFD6: each vector to its jump slot at 00C4 + 3k, reset
        # to F800.
        for k in range(20):
            window[0x7D6 + 2 * k:0x7D8 + 2 * k] = (0xC4 + 3 * k).to_bytes(2, "big")
        window[0x7FE:0x800] = b"\xF8\x00"
    c.that(ctx.dump() == bytes(window), "%s: the EEPROM holds the file's %d bytes"
           % (what, len(data)))


FAST_LINE = "Fast data pass: 9600 baud."


def install_case(program, mode_key, size, fast=False, wire=False):
    """A whole install, the EEPROM's content after it, the line during it and
    the device's settings after it. With `fast` the installer runs with
    --fast: the line is looked at once the change to 9600 has been made, and
    the target's log must show its end of the line following."""

    def run(ctx):
        dev = DEVICES[ctx.case.driver]
        data = quiet_program(size)
        command = program + (" --fast" if fast else "")
        steps = install_steps(mode_key, during="sh /snap during",
                              during_at=FAST_LINE if fast else INSTALLING)
        script = CASE_HEAD + r"""
sh /snap before
report stty.before cat /tmp/stty.before
report latency.before cat /tmp/latency.before
""" + installer_run("install", dev, command, steps) + r"""
sh /snap after
report stty.during cat /tmp/stty.during
report latency.during cat /tmp/latency.during
report stty.after cat /tmp/stty.after
report latency.after cat /tmp/latency.after
"""
        files = common_files(program, data)
        files["snap"] = line_settings_script(dev).encode() + b"\n"
        guest = ctx.boot(script, files, sim_extra=["--wire"] if wire else [])
        c = ctx.check
        r = Run(guest, "install")
        expect_installed(c, ctx, r, program, data)
        check_line(c, guest, "during", 9600 if fast else 1200)
        if fast:
            c.that(FAST_LINE in r.screen, "the screen says \"%s\"" % FAST_LINE)
            check_sim_followed(c, ctx)
        before = " ".join(guest.all_marks("stty.before"))
        after = " ".join(guest.all_marks("stty.after"))
        c.that(before == after and before != "", "after the run the device's own settings "
               "are back (%s)" % (before[:40]))
        if ctx.case.driver == "ftdi":
            c.that(guest.mark("latency.during") == "1",
                   "during the run the adapter's latency timer is 1 ms (got %s)"
                   % guest.mark("latency.during"))
            c.that(guest.mark("latency.after") == guest.mark("latency.before"),
                   "after the run the latency timer is back at %s (got %s)"
                   % (guest.mark("latency.before"), guest.mark("latency.after")))
        if r.seconds is not None:
            ctx.figure("install %s %s %d bytes: %.1f s (%s)" % (command, mode_key, size,
                                                                 r.seconds, guest.accel))

    return run


def check_sim_followed(c, ctx):
    """hc11sim's end of the line went to 9600 with the guest's: QEMU's serial
    character device applies the rate the guest's driver sets (the 8250's
    divisor, the FTDI adapter's baud-rate request) to the host's terminal."""
    try:
        with open(os.path.join(ctx.work, "sim.log")) as f:
            log = f.read()
    except OSError:
        log = ""
    asked = log.find("the 9600-baud pass asked for")
    after = log[asked:] if asked >= 0 else ""
    line = re.search(r"host line: (\d+) baud", after)
    c.that(line is not None and line.group(1) == "9600",
           "after the command bytes hc11sim's end of the line went to 9600 baud (%s)"
           % (line.group(0) if line else "no change seen"))
    sync = re.search(r"sync answer 0x5A at (\d+) baud", after)
    c.that(sync is not None and sync.group(1) == "9615",
           "the emulated chip answered the sync byte at its own 9615 baud (%s)"
           % (sync.group(0) if sync else "no sync answer"))
    c.that("garbage" not in log, "no byte crossed the line at a rate the other end did not "
           "listen at")


def gone_advice(dev):
    return ("COM1 (%s) has gone: plug it in again, reset the board and start the program "
            "again." % dev)


def unplug_case(ctx):
    """The adapter pulled out in the middle of the data pass: the run ends at
    once with the port named and the remedy, no restart, no false success;
    plugged back in, the next run installs."""
    dev = DEVICES["ftdi"]
    data = quiet_program(512)
    steps = install_steps("S", during="echo @@unplug $(cut -d' ' -f1 /proc/uptime) > /dev/console")
    again = install_steps("S")
    script = CASE_HEAD + installer_run("pulled", dev, "kavlen", steps) + r"""
echo "@@plug"
n=0; while [ ! -e %s ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
echo "@@plugged $(up)"
""" % dev + installer_run("again", dev, "kavlen", again)

    def unplug(_):
        ctx.guest.qmp("device_del", {"id": "ftdi"})

    def plug(_):
        # The old device must be gone from QEMU before its id is free.
        for _ in range(100):
            try:
                ctx.guest.qmp("device_add", {"driver": "usb-serial", "id": "ftdi",
                                             "chardev": "link", "bus": "xhci.0"})
                return
            except Failed:
                time.sleep(0.1)

    # Wire timing, so that the pass lasts long enough to be cut.
    guest = ctx.boot(script, common_files("kavlen", data), sim_extra=["--wire"],
                     handlers={"unplug": unplug, "plug": plug})
    c = ctx.check
    r = Run(guest, "pulled")
    c.that(r.status not in (0, None), "the cut run ends with a failure status (got %s)"
           % r.status)
    c.that(COMPLETE not in r.screen, "no \"%s\" after the cut" % COMPLETE)
    flat = words(r.screen)
    c.that(words("Device I/O error, unable to transmit data to HC11 properly. " +
                 gone_advice(dev)) in flat, "the device error and then the line naming the "
           "port and the remedy")
    c.that(r.screen.count(BANNER) == 1, "one banner: the cycle was not restarted (%d)"
           % r.screen.count(BANNER))
    c.that(r.screen.count(LOADING) == 1, "one \"%s\" line (%d)" % (LOADING,
                                                                   r.screen.count(LOADING)))
    c.that(r.restored(), "the terminal's settings are as before")
    cut = guest.mark("unplug")
    if cut and r.ended_at is not None:
        took = r.ended_at - float(cut)
        ctx.figure("unplug to the end of the run: %.2f s" % took)
        c.that(took < 29 + 5, "the run ended within the echo timeout and a few seconds "
               "(%.2f s)" % took)
    c.that(guest.mark("plugged") is not None, "the adapter came back")
    expect_installed(c, ctx, Run(guest, "again"), "kavlen", data, "the run after plugging in")


class Context:
    def __init__(self, args, case, work):
        self.args, self.case, self.work = args, case, work
        self.check = Check()
        self.guest = None
        self.sim = None
        self.bridge = None
        self.figures = []

    def boot(self, script, files, sim_extra=(), limit=None, handlers=None, telnet=False):
        self.sim, link = run_sim(self.args, self.work, self.case.program, self.case.cpu,
                                 sim_extra)
        port = free_port() if telnet else None
        if telnet:
            try:
                os.remove(os.path.join(self.work, "uart.trace"))
            except OSError:
                pass
            self.bridge = TelnetBridge(link, port, os.path.join(self.work, "uart.trace"))
        self.guest = Guest(self.args, self.work, self.case.driver, link, script, files,
                           telnet_port=port)
        for key, fn in (handlers or {}).items():
            self.guest.handlers[key] = fn
        self.guest.wait(limit or self.case.limit)
        booted = self.guest.mark("booted")
        if booted:
            self.figure("guest booted in %s s (%s)" % (booted, self.guest.accel))
        if self.guest.mark("done") is None:
            raise Failed("the case script did not finish; console:\n" +
                         "\n".join(self.guest.lines[-40:]))
        stop(self.sim)
        return self.guest

    def dump(self):
        try:
            with open(os.path.join(self.work, "dump.bin"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def figure(self, text):
        print("  figure " + text)
        self.figures.append(text)

IAC, BRK, WILL, WONT, DO, DONT, SB, SE = 255, 243, 251, 252, 253, 254, 250, 240


class TelnetBridge:
    """Carries the line between hc11sim's pseudo-terminal and QEMU's telnet
    character device, which alone of QEMU's character devices takes a break:
    telnet's BREAK (IAC BRK) becomes a break on the guest's UART or in the
    FTDI adapter's status. A pseudo-terminal carries none. Bytes from the
    guest pass as they are (QEMU escapes nothing it sends); bytes to it are
    escaped (FF as IAC IAC). A socket carries no rate either: the bridge
    gives hc11sim's end the rate the guest's UART takes, from QEMU's trace
    of it, as the `serial` character device does with a terminal."""

    def __init__(self, link_path, port, trace_path=None):
        self.link_path, self.port, self.trace_path = link_path, port, trace_path
        self.trace = None
        self.trace_rest = b""
        self.baud = 1200
        # The rates the bridge took from the guest's UART, in order, and
        # the last one when each break went out.
        self.rates = []
        self.rate_at_break = []
        # The rates the guest's UART took, as the trace told them, and how
        # many of them had come when each break went out.
        self.guest_rates = []
        self.guest_rates_at_break = []
        self.breaks = 0
        self.pending = threading.Event()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _open_link(self):
        fd = os.open(self.link_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.baud = 1200
        self._set_speed(fd, termios.B1200)
        return fd

    @staticmethod
    def _set_speed(fd, speed):
        attrs = termios.tcgetattr(fd)
        attrs[0] = 0
        attrs[1] = 0
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[3] = 0
        attrs[4] = attrs[5] = speed
        attrs[6][termios.VMIN] = 1
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)

    def _follow_rate(self, link):
        """Gives hc11sim's end the rate the guest's UART last took, as QEMU's
        serial character device does with a terminal: the nearest standard
        rate, 10 % either way. Called before bytes from the guest are passed
        on, so that they reach hc11sim at the rate they were sent at (QEMU
        writes the trace line when the guest sets the divisor, before the
        guest can send at the new rate)."""
        if not self.trace_path:
            return
        if self.trace is None:
            try:
                self.trace = open(self.trace_path, "rb")
            except OSError:
                return
        self.trace_rest += self.trace.read()
        *lines, self.trace_rest = self.trace_rest.split(b"\n")
        wanted = None
        for line in lines:
            m = re.search(rb"serial_update_parameters baudrate=(\d+)", line)
            if m:
                wanted = int(m.group(1))
                if not self.guest_rates or self.guest_rates[-1] != wanted:
                    self.guest_rates.append(wanted)
        if wanted is None:
            return
        speeds = [(1200, termios.B1200), (2400, termios.B2400), (4800, termios.B4800),
                  (9600, termios.B9600), (19200, termios.B19200), (38400, termios.B38400),
                  (57600, termios.B57600), (115200, termios.B115200)]
        baud, speed = next(((b, sp) for b, sp in speeds if wanted * 10 // 11 <= b), speeds[-1])
        if baud != self.baud:
            self._set_speed(link, speed)
            self.baud = baud
            self.rates.append(baud)

    def request_break(self):
        self.pending.set()

    def _run(self):
        sock = None
        deadline = time.monotonic() + 30
        while sock is None and not self.stopping:
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                if time.monotonic() > deadline:
                    return
                time.sleep(0.05)
        if sock is None:
            return
        sock.setblocking(False)
        # QEMU's telnet server opens with its option negotiation, before the
        # guest runs (wait=on): three-byte commands, dropped.
        head = b""
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            r, _, _ = select.select([sock], [], [], 0.05)
            if r:
                head += sock.recv(4096)
        rest = bytearray()
        i = 0
        while i < len(head):
            if head[i] == IAC and i + 2 < len(head) + 1 and head[i + 1] in (WILL, WONT, DO, DONT):
                i += 3
            else:
                rest.append(head[i])
                i += 1
        link = self._open_link()
        if rest:
            os.write(link, bytes(rest))
        while not self.stopping:
            self._follow_rate(link)
            if self.pending.is_set():
                self.pending.clear()
                sock.sendall(bytes([IAC, BRK]))
                self.breaks += 1
                self.rate_at_break.append(self.baud)
                self.guest_rates_at_break.append(len(self.guest_rates))
                # Closing and opening hc11sim's side again resets the board,
                # as the reset that makes a real boot ROM send its break.
                os.close(link)
                link = self._open_link()
            try:
                r, _, _ = select.select([sock, link], [], [], 0.02)
            except OSError:
                break
            if sock in r:
                try:
                    data = sock.recv(4096)
                except BlockingIOError:
                    data = None
                if data == b"":
                    break
                if data:
                    self._follow_rate(link)
                    os.write(link, data)
            if link in r:
                try:
                    data = os.read(link, 4096)
                except (BlockingIOError, OSError):
                    data = b""
                if data:
                    sock.sendall(data.replace(b"\xff", b"\xff\xff"))
        sock.close()

    def stop(self):
        self.stopping = True
        self.thread.join(2)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def break_case(ctx):
    """A break from the target in the middle of the data pass, as its reset
    sends one: the receive fault restarts the cycle at its banner, and the
    second pass installs the whole file."""
    dev = DEVICES[ctx.case.driver]
    data = quiet_program(512)
    steps = install_steps("S", during="echo @@break > /dev/console")
    script = CASE_HEAD + installer_run("broken", dev, "kavlen", steps)
    guest = ctx.boot(script, common_files("kavlen", data), sim_extra=["--wire"], telnet=True,
                     handlers={"break": lambda _: ctx.bridge.request_break()})
    c = ctx.check
    r = Run(guest, "broken")
    c.that(ctx.bridge.breaks == 1, "one break sent (%d)" % ctx.bridge.breaks)
    c.that(r.screen.count(BANNER) == 2 and r.screen.count(LOADING) == 2,
           "the break restarted the cycle at its banner (%d banners, %d loading lines)"
           % (r.screen.count(BANNER), r.screen.count(LOADING)))
    c.that(r.screen.count("Press RESET button") == 1, "without a second reset prompt")
    expect_installed(c, ctx, r, "kavlen", data, "the run with a break")


def fast_break_case(ctx):
    """A break from the target in the middle of the 9600-baud data pass: the
    receive fault restarts the cycle at its banner with the line back at
    1200 for the boot ROM, and the next cycle changes to 9600 again and
    installs the whole file. The telnet bridge gives hc11sim's end the rate
    the guest's UART takes."""
    if not uart_trace_available():
        skip("needs a qemu-system-x86_64 with the trace event serial_update_parameters "
             "(the log trace backend), for the bridge to follow the guest's rate")
    dev = DEVICES[ctx.case.driver]
    data = quiet_program(512)
    steps = install_steps("S", during="echo @@break > /dev/console",
                          extra=["--at", shq(BANNER), "--sh", shq("sh /snap restart")])
    script = CASE_HEAD + installer_run("broken", dev, "kavlen --fast", steps) + r"""
report stty.restart cat /tmp/stty.restart
"""
    files = common_files("kavlen", data)
    files["snap"] = line_settings_script(dev).encode() + b"\n"

    def late_break(_):
        # Some way into the pass, not at its first byte.
        time.sleep(0.3)
        ctx.bridge.request_break()

    guest = ctx.boot(script, files, sim_extra=["--wire"], telnet=True,
                     handlers={"break": late_break})
    c = ctx.check
    r = Run(guest, "broken")
    c.that(ctx.bridge.breaks == 1, "one break sent (%d)" % ctx.bridge.breaks)
    c.that(ctx.bridge.rate_at_break == [9600], "the break came while the line ran at 9600 "
           "(%s)" % ctx.bridge.rate_at_break)
    try:
        with open(os.path.join(ctx.work, "sim.log")) as f:
            log = f.read()
    except OSError:
        log = ""
    cut = re.search(r"data pass 1 cut short after (\d+) of 512 bytes", log)
    c.that(cut is not None and 0 < int(cut.group(1)) < 512,
           "the break cut the fast pass after some of its bytes (%s)"
           % (cut.group(0) if cut else "not seen"))
    if cut:
        ctx.figure("the break came after %s of 512 bytes" % cut.group(1))
    c.that(r.screen.count(BANNER) == 2 and r.screen.count(LOADING) == 2,
           "the break restarted the cycle at its banner (%d banners, %d loading lines)"
           % (r.screen.count(BANNER), r.screen.count(LOADING)))
    c.that(r.screen.count("Press RESET button") == 1, "without a second reset prompt")
    check_line(c, guest, "restart", 1200)
    since = ctx.bridge.guest_rates[ctx.bridge.guest_rates_at_break[0]:] \
        if ctx.bridge.guest_rates_at_break else []
    c.that(since[:2] == [1200, 9600], "after the break the guest's UART went back to 1200, "
           "and to 9600 for the next pass (%s)" % since)
    after = log[cut.end():] if cut else ""
    c.that(re.search(r"data pass 2: 512 bytes", after) is not None and
           re.search(r"sync answer 0x5A at 9615 baud", after) is not None,
           "the next cycle's envoy went in at 1200 and its pass changed to 9600 again")
    c.that(r.screen.count(FAST_LINE) == 2, "\"%s\" for each cycle (%d)"
           % (FAST_LINE, r.screen.count(FAST_LINE)))
    expect_installed(c, ctx, r, "kavlen", data, "the run with a break")


ALREADY_OPEN = "File already open, unable to transmit data to HC11 properly."
DENIED = "Permission denied, unable to transmit data to HC11 properly."


def busy_case(ctx):
    """The port already taken: by a second installer (as root, kept out by
    the first one's lock file; as another user, by its exclusive mode) and
    by a terminal program that holds it with a lock file only (busybox
    microcom). Each is refused with a clear message; the first install
    completes exactly; microcom is refused while an installation runs."""
    dev = DEVICES[ctx.case.driver]
    name = os.path.basename(dev)
    data = quiet_program(512)
    refused = install_steps("S")
    second = CASE_HEAD + r"""
report lock.during cat /var/lock/LCK..%(name)s
""" % {"name": name} + installer_run("root", dev, "kavlen", refused) + r"""
chmod 0666 %(dev)s
""" % {"dev": dev} + installer_run("user", dev, "kavlen", refused,
                                   prefix="su -s /bin/sh user -c \"cd /case; ") .replace(
        " > /tmp/user.out", "\" > /tmp/user.out") + r"""
chmod 0660 %(dev)s
timeout 5 microcom -s 1200 %(dev)s < /dev/null > /tmp/microcom.out 2>&1
echo "@@microcom.status $?"
report microcom.says cat /tmp/microcom.out
""" % {"dev": dev}
    script = CASE_HEAD + installer_run(
        "first", dev, "kavlen", install_steps("S", during="sh /second > /dev/console 2>&1")) + r"""
echo "@@lock.after $(ls /var/lock/)"
(sleep 30 | microcom -s 1200 %(dev)s > /dev/null 2>&1) &
waitfor /var/lock/LCK..%(name)s
echo "@@microcom.pid $(pidof microcom)"
""" % {"dev": dev, "name": name} + installer_run("held", dev, "kavlen", refused) + r"""
kill $(pidof microcom) 2>/dev/null
"""
    files = common_files("kavlen", data)
    files["second"] = second.encode()
    # Wire timing: the first run lasts while the others try.
    guest = ctx.boot(script, files, sim_extra=["--wire"])
    c = ctx.check
    expect_installed(c, ctx, Run(guest, "first"), "kavlen", data, "the first run")
    lock = guest.mark("lock.during") or ""
    c.that(re.match(r"^ *\d+$", lock) is not None,
           "while it runs the installer holds /var/lock/LCK..%s (%r)" % (name, lock))
    c.that((guest.mark("lock.after") or "") == "", "the lock file goes with the run (%r)"
           % guest.mark("lock.after"))
    for tag, who in (("root", "a second installer run by root"),
                     ("user", "a second installer run by another user")):
        r = Run(guest, tag)
        flat = words(r.screen)
        c.that(r.status == 1, "%s ends with status 1 (got %s)" % (who, r.status))
        c.that(ALREADY_OPEN in flat and "COM1 (%s) is in use by another program" % dev in flat
               and "end that program, then start this one again." in flat,
               "%s is told the port is in use: %s" % (who, flat[-200:]))
        c.that(r.restored(), "%s: the terminal's settings are as before" % who)
    says = " ".join(guest.all_marks("microcom.says"))
    c.that(guest.mark("microcom.status") == "1" and
           "can't create '/var/lock/LCK..%s': File exists" % name in says,
           "microcom keeps away while the installer runs (status %s: %s)"
           % (guest.mark("microcom.status"), says))
    held = Run(guest, "held")
    flat = words(held.screen)
    pid = (guest.mark("microcom.pid") or "?").split()[0] if guest.mark("microcom.pid") else "?"
    c.that(held.status == 1 and ALREADY_OPEN in flat and
           "(process %s, lock file /var/lock/LCK..%s)" % (pid, name) in flat,
           "an installer meeting microcom's lock file is refused, naming its process: %s"
           % flat[-220:])


def access_case(ctx):
    """A port the user may not open: the message says which group to join."""
    dev = DEVICES[ctx.case.driver]
    script = CASE_HEAD + r"""
chown root:dialout %(dev)s
chmod 0660 %(dev)s
""" % {"dev": dev} + installer_run("user", dev, "kavlen", install_steps("S"),
                                   prefix="su -s /bin/sh user -c \"cd /case; ").replace(
        " > /tmp/user.out", "\" > /tmp/user.out")
    guest = ctx.boot(script, common_files("kavlen", quiet_program(64)))
    c = ctx.check
    r = Run(guest, "user")
    flat = words(r.screen)
    c.that(r.status == 1, "the run ends with status 1 (got %s)" % r.status)
    c.that(DENIED in flat, "\"%s\" is shown" % DENIED)
    advice = ("COM1 (%s) belongs to root, group dialout, mode 660: have your user added to "
              "the group dialout (usermod -aG dialout USER), log in again, and start this "
              "program again." % dev)
    c.that(advice in flat, "the remedy names the group: %s" % flat[-260:])
    c.that(r.restored(), "the terminal's settings are as before")


def bench_case(ctx):
    """One wire-timed install of kavlen, soft, 2048 bytes, for make bench:
    hc11sim's arguments and log are the benchmark's, which measures the span
    from the target's log."""
    dev = DEVICES[ctx.case.driver]
    data = quiet_program(2048)
    script = CASE_HEAD + installer_run("bench", dev, "kavlen", install_steps("S"))
    guest = ctx.boot(script, common_files("kavlen", data), sim_extra=ctx.args.sim_args,
                     limit=300)
    r = Run(guest, "bench")
    expect_installed(ctx.check, ctx, r, "kavlen", data, "the wire-timed run")
    print("bench: accel %s" % guest.accel)
    print("bench: guest boot %s s" % guest.mark("booted"))
    print("bench: installer run %.2f s" % (r.seconds or 0))


CASES = []
for drv in ("8250", "ftdi"):
    CASES += [
        Case("%s.KavlenSoft2048" % drv, drv, install_case("kavlen", "S", 2048)),
        Case("%s.KavlenHard2048Chip" % drv, drv, install_case("kavlen", "P", 2048), cpu=True),
        Case("%s.Tormid512" % drv, drv, install_case("tormid", "S", 512), program="tormid"),
        # Wire-timed: the one byte ahead at 9600 through the driver, at the
        # pace of the line and the emulated chip's programming time.
        Case("%s.KavlenFastSoft2048Chip" % drv, drv,
             install_case("kavlen", "S", 2048, fast=True, wire=True), cpu=True),
        Case("%s.TormidFast512Chip" % drv, drv, install_case("tormid", "S", 512, fast=True),
             program="tormid", cpu=True),
    ]
    CASES += [
        Case("%s.PortInUseIsRefused" % drv, drv, busy_case),
        Case("%s.PortTheUserMayNotOpen" % drv, drv, access_case),
    ]
CASES.append(Case("ftdi.UnplugInThePass", "ftdi", unplug_case))
# QEMU's FTDI model reports a break in a packet of status bytes alone, and
# ftdi_sio counts a break only with a NUL in the packet's data, as the real
# chips send it: a break reaches the guest through the 8250 alone.
CASES.append(Case("8250.BreakFromTheTargetRestartsTheCycle", "8250", break_case))
CASES.append(Case("8250.BreakInTheFastPassRestartsTheCycle", "8250", fast_break_case,
                  cpu=True))


def missing(build, programs=True):
    for prog in ("kavlen", "tormid", "termrun") if programs else ():
        if not os.path.exists(os.path.join(build, "tests", "drivers", prog + "_guest")):
            return ("needs the statically linked %s_guest, which the build makes only where "
                    "static C and C++ libraries are installed (Debian packages libc6-dev, "
                    "libstdc++-12-dev)" % prog)
    if not shutil.which("qemu-system-x86_64"):
        return "needs qemu-system-x86_64 (Debian package qemu-system-x86)"
    if not shutil.which("cpio"):
        return "needs cpio (Debian package cpio)"
    cache = cache_dir()
    if not os.path.exists(os.path.join(cache, "complete")):
        return ("needs the guest's kernel, modules and busybox-static in %s "
                "(run tests/drivers/fetch-guest.sh)" % cache)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--case")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--keep")
    ap.add_argument("--probe", action="store_true",
                    help="find out once whether the guest boots on KVM, and say")
    ap.add_argument("--bench", choices=sorted(DEVICES),
                    help="one wire-timed install through this driver, for make bench")
    ap.add_argument("--sim-log", help="with --bench: where hc11sim logs")
    ap.add_argument("sim_args", nargs="*", help="with --bench: hc11sim's arguments")
    args = ap.parse_args()
    if args.bench:
        args.case = "bench." + args.bench
        CASES.append(Case(args.case, args.bench, bench_case, limit=300))
    args.build = os.path.abspath(args.build)
    if args.list:
        for c in CASES:
            print(c.name)
        return 0
    if args.probe:
        why = missing(args.build, programs=False)
        if why:
            skip(why)
        print("the guest runs on " + accelerator())
        return 0
    case = next((c for c in CASES if c.name == args.case), None)
    if case is None:
        print("no case " + str(args.case))
        return 2
    why = missing(args.build)
    if why:
        skip(why)
    work = args.keep or tempfile.mkdtemp(prefix="hc11-guest-")
    os.makedirs(work, exist_ok=True)
    ctx = Context(args, case, work)
    print("case %s in %s" % (case.name, work))
    try:
        case.fn(ctx)
    except Failed as e:
        ctx.check.that(False, str(e))
    finally:
        if ctx.guest:
            ctx.guest.kill()
        if ctx.bridge:
            ctx.bridge.stop()
        stop(ctx.sim)
    if ctx.check.failures:
        print("console:\n" + ("\n".join(ctx.guest.lines[-60:]) if ctx.guest else ""))
        try:
            with open(os.path.join(work, "sim.log")) as f:
                print("sim log (end):\n" + f.read()[-3000:])
        except OSError:
            pass
        print("FAILED: %d check(s); files in %s" % (len(ctx.check.failures), work))
        return 1
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
