#!/usr/bin/env bash
# The newcomer's first run: kavlen installs a small program into a virtual
# 68HC811E2 (hc11sim --cpu on a pseudo-terminal: an emulated chip that runs
# our envoy) at the real speed of the line, and the program then greets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=$build/demo
mkdir -p "$work"
cd "$work"

# The sample program: assembled from its source where the assembler is
# installed, else the committed S-record file.
if command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null &&
   command -v m68hc11-objcopy >/dev/null; then
  m68hc11-as -o hello.o "$top/demo/hello.s"
  m68hc11-ld -Ttext 0xF800 -e start -o hello.elf hello.o
  m68hc11-objcopy -O srec hello.elf LATEST.S19
else
  cp "$top/demo/LATEST.S19" LATEST.S19
fi
# Our envoy, the same file a real board gets.
cp "$build/kavlen.BIN" kavlen.BIN

rm -f COM1 hc11sim.log
"$build/hc11sim" --target e2 --link "$work/COM1" --cpu --wire --log "$work/hc11sim.log" \
  --dump "$work/eeprom.bin" --envoy "$work/kavlen.BIN" </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e COM1 ] && break; sleep 0.1; done

cat <<TXT
Demo: kavlen against hc11sim, a virtual 68HC811E2 behind $work/COM1.
Its emulated CPU runs the envoy kavlen sends, then the program it installs.
The virtual board resets itself when kavlen opens the port. The readout runs
at the real speed of a 1200-baud line (about 20 ms a byte).

TXT
status=0
HC11_COM1="$work/COM1" "$build/kavlen" || status=$?
echo
if [ "$status" -eq 0 ]; then
  # The sample program greets over the chip's serial line; hc11sim logs it.
  said=
  for _ in $(seq 30); do
    said=$(sed -n 's/^ *[0-9.]* program says: //p' hc11sim.log | head -n 1)
    [ -n "$said" ] && break
    sleep 0.1
  done
  if [ -n "$said" ]; then
    echo "The HC11 says: $said"
  else
    echo "The HC11 has said nothing yet."
  fi
fi
echo "kavlen ended with status $status. The virtual EEPROM is in $work/eeprom.bin,"
echo "the target's log in $work/hc11sim.log."
