#!/usr/bin/env bash
# Installs what is missing, builds the service and runs it in the foreground (as root:
# it uses raw sockets) with run/ as its working directory. Extra arguments are the
# interface names to use (none: every wired Ethernet interface).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_TESTS=OFF
cmake --build build-run -j "$(nproc)" --target vorlixnetsvc wakelet
mkdir -p run
cd run
exec ../build-run/source/vorlixnetsvc run.pid "$@"
