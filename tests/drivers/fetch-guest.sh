#!/usr/bin/env bash
# Fetches, once, what the driver tests' virtual machine boots: Debian's
# kernel image with the modules of the USB serial path (a USB host
# controller, usbserial, ftdi_sio) and busybox-static, unpacked into a cache
# folder that the tests read. Nothing is downloaded during a test run.
#
#   tests/drivers/fetch-guest.sh [CACHE]
#
# CACHE defaults to $HC11_GUEST_CACHE, else ~/.cache/hc11-guest. Run again,
# it does nothing when the cache is complete.
set -euo pipefail

cache=${1:-${HC11_GUEST_CACHE:-$HOME/.cache/hc11-guest}}
here=$(cd "$(dirname "$0")" && pwd)
# The modules in load order: each after the ones it depends on (modinfo -F
# depends, read from the .modinfo section since the package has no
# modules.dep).
modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)

# Whether the guest boots on KVM here (a hanging KVM, as under nested
# virtualisation, is told from a working one only by a boot): found out once,
# kept in the cache, so that parallel test cases do not each probe.
probe() {
  if command -v qemu-system-x86_64 >/dev/null && command -v python3 >/dev/null; then
    HC11_GUEST_CACHE=$cache python3 "$here/rig.py" --build . --probe || true
  fi
}

if [ -e "$cache/complete" ]; then
  echo "guest cache complete: $cache"
  probe
  exit 0
fi
command -v apt-get >/dev/null || { echo "fetch-guest: needs apt-get (Debian)" >&2; exit 1; }
command -v dpkg-deb >/dev/null || { echo "fetch-guest: needs dpkg-deb" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# linux-image-amd64 is the metapackage; the image itself is the package it
# depends on, named after the kernel's version.
find_image() {
  apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
}
image=$(find_image)
# A fresh machine may have no package lists yet.
if [ -z "$image" ] && [ "$(id -u)" = 0 ]; then
  apt-get update -q >/dev/null
  image=$(find_image)
fi
if [ -z "$image" ]; then
  echo "fetch-guest: apt knows no linux-image-amd64 (run apt-get update)" >&2
  exit 1
fi
# Package lists older than the mirror name files it no longer has: read
# them again once and try once more.
if ! apt-get download -q "$image" busybox-static >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] && apt-get update -q >/dev/null
  image=$(find_image)
  apt-get download -q "$image" busybox-static >/dev/null
fi
dpkg-deb -x linux-image-*.deb kernel
dpkg-deb -x busybox-static_*.deb busybox

mkdir -p "$cache.new/modules"
version=$(ls kernel/lib/modules | head -n 1)
cp kernel/boot/vmlinuz-"$version" "$cache.new/vmlinuz"
for m in "${modules[@]}"; do
  found=$(find kernel/lib/modules/"$version" \( -name "$m.ko" -o -name "$m.ko.xz" \) | head -n 1)
  [ -n "$found" ] || { echo "fetch-guest: module $m not in $image" >&2; exit 1; }
  case "$found" in
  *.xz) xz -dc "$found" >"$cache.new/modules/$m.ko" ;;
  *) cp "$found" "$cache.new/modules/$m.ko" ;;
  esac
done
printf '%s\n' "${modules[@]}" >"$cache.new/modules/order"
cp busybox/bin/busybox "$cache.new/busybox"
echo "$image $version" >"$cache.new/kernel-version"
rm -rf "$cache"
mv "$cache.new" "$cache"
touch "$cache/complete"
echo "guest cache ready: $cache ($image)"
probe
