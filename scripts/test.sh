#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the fuzz targets
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) first, then the CTest suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
jobs=$(nproc)
started=$SECONDS
phase() { echo "[test.sh] $1 after $((SECONDS - started)) s"; }

# Tests build with light optimisation and assertions on, without debug information: that
# compiles much faster than a release build (test failures name their lines themselves).
# The fuzz targets keep line tables, so that a sanitizer report names the faulty line.
test_build=(-G Ninja -DCMAKE_BUILD_TYPE=Test -DCMAKE_CXX_FLAGS_TEST="-Og -g0" -DCMAKE_C_FLAGS_TEST="-Og -g0")
fuzz_build=(-G Ninja -DCMAKE_BUILD_TYPE=Test -DCMAKE_CXX_FLAGS_TEST="-O1 -g1" -DCMAKE_C_FLAGS_TEST="-O1 -g1")
cmake -S . -B build "${test_build[@]}" -DVX_BUILD_TESTS=ON
cmake --build build -j "$jobs"
phase "test build done"

CC=clang CXX=clang++ cmake -S . -B build-fuzz "${fuzz_build[@]}" -DVX_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target vx_fuzz_all
phase "fuzz build done"
(cd build-fuzz && ctest -j "$jobs" --output-on-failure)
phase "fuzz runs done"

cd build
ctest -j "$jobs" --output-on-failure --timeout 900
phase "tests done"
