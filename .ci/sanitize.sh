#!/usr/bin/env bash
# CI: every test, the end-to-end ones included, with the installers, hc11sim
# and the tests built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/. A sanitizer report aborts the process (status 134, or
# death by SIGABRT), so it can never pass for a program's own failure
# status 1; leaks are reported when each program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"
cmake -S . -B build-sanitize -DHC11_SANITIZE=ON
make test BUILD=build-sanitize
