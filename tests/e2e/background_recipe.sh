#!/bin/bash
# The README's recipe that starts hc11sim in the background, run by a
# script in the folder that holds LATEST.S19 and kavlen.BIN:
#
#   background_recipe.sh MODE HC11SIM KAVLEN
#
# MODE job-control  the script has job control (set -m), as an interactive
#                   shell has: hc11sim runs in a process group of its own,
#                   its input the terminal that kavlen has in the foreground
# MODE plain        a plain script: hc11sim shares the script's process group
#                   and the terminal's foreground, its input /dev/null
# MODE no-terminal  started without a terminal: no kavlen here; hc11sim
#                   serves whoever opens ./ttyHC11 until it is killed (its
#                   pid is in hc11sim.pid, its status goes to hc11sim.status)
set -u
mode=$1 hc11sim=$2 kavlen=$3
[ "$mode" = job-control ] && set -m

"$hc11sim" --target e2 --link "$PWD/ttyHC11" --cpu --keep-running --dump eeprom.bin &
echo "$!" >hc11sim.pid
# A person types the next line once hc11sim has printed its link; a script
# waits for the link itself.
for _ in $(seq 400); do
  [ -e ttyHC11 ] && break
  sleep 0.05
done

if [ "$mode" = no-terminal ]; then
  wait %1
  echo "$?" >hc11sim.status
  exit 0
fi

HC11_COM1=$PWD/ttyHC11 "$kavlen"
echo "kavlen ended with status $?"
kill %1
wait %1
echo "hc11sim ended with status $?"
