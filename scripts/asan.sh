#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer run of the test suite (not part of CI:
# it needs its own build, in build-asan). Any report fails the test that caused it.
# Usage: bash scripts/asan.sh [ctest arguments, e.g. -R Hub]; VX_JOBS=N limits parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-tests
jobs=${VX_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j "$jobs"
cd build-asan
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$PWD/../scripts/lsan-suppressions.txt" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
    ctest -j "$jobs" --output-on-failure "$@"
