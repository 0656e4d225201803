#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the fuzz targets
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) first, then the CTest suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_TESTS=ON
cmake --build build -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target vx_fuzz_all
(cd build-fuzz && ctest -j "$jobs" --output-on-failure)

cd build
ctest -j "$jobs" --output-on-failure --timeout 900
