#!/usr/bin/env bash
# Builds the host units and the build tools with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs their CTest tests there (the stack's own tests and the native
# end-to-end tests stay with the normal build). Any report fails the run. Line tables (-g1) are
# enough for the reports' stack traces and keep the build short.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-sanitize -G Ninja -DVELMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-sanitize

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir build-sanitize --output-on-failure -j2
