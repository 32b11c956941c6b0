#!/usr/bin/env bash
# CI: the libFuzzer target (fuzz/) for FUZZ_SECONDS, 60 unless set, from the
# seed corpus, built with clang and the sanitizers in build-fuzz/. Any
# finding fails the job; its input is left in build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
make fuzz FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
