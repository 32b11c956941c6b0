#!/usr/bin/env bash
# CI for the Windows programs: cross-builds kavlen.exe, tormid.exe and the
# test binary with mingw-w64, runs the unit and behaviour tests under Wine,
# then one whole installation by kavlen.exe in a terminal (tmux) against
# hc11sim on a pseudo-terminal.
#
#   .ci/windows.sh            everything
#   .ci/windows.sh --e2e      only the end-to-end run (after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

install_tools() {
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  [[ -x $wine64 ]] || missing+=(wine64 wine)
  # GoogleTest is built from its sources for the cross compiler.
  [[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
  command -v tmux >/dev/null || missing+=(tmux)
  if ((${#missing[@]})); then
    echo "Installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  fi
}

unit_tests() {
  make test-windows CMAKE_FLAGS="-DHC11_WERROR=ON" JOBS="$jobs"
}

# --- end-to-end: kavlen.exe in tmux, hc11sim behind Wine's COM9 -------------

e2e_work=$top/build-windows/e2e
e2e_prefix=$top/build-windows/wine-e2e
tmux_socket=hc11-windows-e2e-$$
sim_pid=

e2e_cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  "$top/cmake/wine-run.sh" --prefix "$e2e_prefix" --stop
}

screen_text() { tmux -L "$tmux_socket" capture-pane -p -t e2e -S -200 2>/dev/null || true; }

# Waits until the terminal shows $1, for at most $2 seconds.
wait_for_screen() {
  local text=$1 limit=$2 waited=0
  until screen_text | grep -qF -- "$text"; do
    if ((waited >= limit * 5)); then
      echo "e2e: the screen never showed \"$text\"; it shows:" >&2
      screen_text >&2
      return 1
    fi
    sleep 0.2
    waited=$((waited + 1))
  done
}

# The program the run installs: prints a line on the SCI, F800-F841.
write_source() {
  cat >"$1" <<'S19'
S00D00004C41544553542E5331393A
S113F8008E00FFCE10008633A72B860CA72D18CEB2
S113F810F82B18A600270A1F2E80FCA72F180820F3
S113F820F118CE0000180926FC20E348656C6C6FC3
S113F8302066726F6D207468652048433131210D54
S105F8400A00B8
S903F80004
S19
  # The PC's text files end their lines with CR LF.
  sed -i 's/$/\r/' "$1"
}

# Compares the data of every S1 record of $1 with the EEPROM image $2
# (F800-FFFF).
check_eeprom() {
  local line len addr data got bad=0
  while read -r line; do
    line=${line%$'\r'}
    [[ $line == S1* ]] || continue
    len=$((16#${line:2:2}))
    addr=$((16#${line:4:4}))
    data=${line:8:$(((len - 3) * 2))}
    got=$(od -An -v -tx1 -j $((addr - 0xF800)) -N $(((len - 3))) "$2" | tr -d ' \n')
    if [[ ${got,,} != "${data,,}" ]]; then
      printf 'e2e: EEPROM at %04X holds %s, the file says %s\n' "$addr" "$got" "$data" >&2
      bad=1
    fi
  done <"$1"
  return $bad
}

end_to_end() {
  local kavlen=$top/build-windows/kavlen.exe
  [[ -x $kavlen ]] || { echo "e2e: $kavlen is missing; run make windows first" >&2; return 1; }
  # The virtual target is a Linux program of its own build.
  cmake -S . -B build-win-native -DHC11_SIM_ONLY=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-win-native --target hc11sim -j "$jobs" >/dev/null

  rm -rf "$e2e_work"
  mkdir -p "$e2e_work"
  write_source "$e2e_work/LATEST.S19"
  cp envoy/kavlen.BIN "$e2e_work/kavlen.BIN"
  local link=$e2e_work/com9

  # COM9 in a prefix of its own, mapped through the registry: a dosdevices
  # link for COM1 would be rewritten by Wine to /dev/ttyS0 at every start.
  trap e2e_cleanup EXIT
  "$top/cmake/wine-run.sh" --prefix "$e2e_prefix" reg add 'HKLM\Software\Wine\Ports' \
    /v COM9 /d "$link" /f >/dev/null 2>&1
  "$top/cmake/wine-run.sh" --prefix "$e2e_prefix" --stop
  "$top/cmake/wine-run.sh" --prefix "$e2e_prefix" --start

  # Keys from a shell's pipe (which Wine cannot peek into) and the screen to
  # a file: ESC at the first prompt ends the run at once, in plain text.
  local piped=0
  printf '\033' | (cd "$e2e_work" && "$top/cmake/wine-run.sh" --prefix "$e2e_prefix" "$kavlen") \
    >"$e2e_work/piped.txt" 2>&1 || piped=$?
  if [[ $piped != 3 ]] || grep -q $'[\r\x1b]' "$e2e_work/piped.txt"; then
    echo "e2e: with keys from a pipe kavlen.exe ended with status $piped (3 expected):" >&2
    cat -v "$e2e_work/piped.txt" >&2
    return 1
  fi

  # --wire: the target answers at the line's real speed, and bytes that
  # come too fast are lost as on a real SCI.
  build-win-native/hc11sim --target e2 --link "$link" --wire --log "$e2e_work/hc11sim.log" \
    --dump "$e2e_work/eeprom.bin" </dev/null >"$e2e_work/hc11sim.out" 2>&1 &
  sim_pid=$!
  local waited=0
  until [[ -e $link ]]; do
    ((waited++ < 50)) || { echo "e2e: hc11sim made no link" >&2; cat "$e2e_work/hc11sim.out" >&2; return 1; }
    sleep 0.1
  done

  tmux -L "$tmux_socket" new-session -d -s e2e -x 80 -y 25 \
    "cd '$e2e_work' && HC11_COM1=COM9 '$top/cmake/wine-run.sh' --prefix '$e2e_prefix' '$kavlen'; echo \$? >'$e2e_work/status'; sleep 600"
  wait_for_screen 'press any other key to soft-program' 60
  tmux -L "$tmux_socket" send-keys -t e2e s
  wait_for_screen 'Press [ESC] to return to editor.' 120
  tmux -L "$tmux_socket" send-keys -t e2e Escape
  waited=0
  until [[ -s $e2e_work/status ]]; do
    ((waited++ < 100)) || { echo "e2e: kavlen.exe did not end after ESC" >&2; screen_text >&2; return 1; }
    sleep 0.2
  done
  screen_text >"$e2e_work/screen.txt"

  local status failed=0
  status=$(cat "$e2e_work/status")
  [[ $status == 0 ]] || { echo "e2e: kavlen.exe ended with status $status" >&2; failed=1; }
  grep -qF 'Downloading complete. 66 bytes installed.' "$e2e_work/screen.txt" ||
    { echo "e2e: no report of the 66 bytes installed" >&2; failed=1; }
  grep -qF 'running' "$e2e_work/hc11sim.log" ||
    { echo "e2e: the target never started the program" >&2; failed=1; }
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  check_eeprom "$e2e_work/LATEST.S19" "$e2e_work/eeprom.bin" || failed=1
  if ((failed)); then
    echo "--- screen" >&2
    cat "$e2e_work/screen.txt" >&2
    echo "--- hc11sim log" >&2
    tail -20 "$e2e_work/hc11sim.log" >&2
    return 1
  fi
  echo "e2e: kavlen.exe installed 66 bytes into hc11sim through Wine's COM9"
}

case ${1:-} in
  --e2e) end_to_end ;;
  "")
    install_tools
    unit_tests
    end_to_end
    ;;
  *)
    echo "usage: $0 [--e2e]" >&2
    exit 2
    ;;
esac
