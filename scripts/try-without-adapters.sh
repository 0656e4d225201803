#!/usr/bin/env bash
# Shows the service at work without powerline adapters (as root): simulated adapters
# (scripts/sample-network/home.conf) answer in one network namespace, the service runs in
# a second one on the near end of a veth pair, with a temporary working folder whose
# settings move the install root there, and a watcher prints the device tree each time it
# changes. Nothing reaches the real network or /opt. Ctrl-C (or the end) removes it all.
#
# Usage: bash scripts/try-without-adapters.sh [--once] [--no-build] [--build-dir DIR] [--network FILE]
#   --once       end after the first tree that lists adapters and then stays the same
#   --no-build   use the programs already built in the build folder
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

once=0
build=1
build_dir=build
network=scripts/sample-network/home.conf
while [ $# -gt 0 ]; do
  case "$1" in
    --once) once=1 ;;
    --no-build) build=0 ;;
    --build-dir) build_dir=$2; shift ;;
    --network) network=$2; shift ;;
    *) echo "usage: $0 [--once] [--no-build] [--build-dir DIR] [--network FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: run it as root (network namespaces and raw sockets)" >&2
  exit 1
fi

if [ "$build" -eq 1 ]; then
  bash scripts/install-deps.sh --with-tests
  [ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build_dir" -j "$(nproc)" --target vorlixnetsvc vx_adapter_sim vx_network_watch
fi
service=$(realpath "$build_dir/source/vorlixnetsvc")
simulator=$(realpath "$build_dir/tests/simulator/vx_adapter_sim")
watcher=$(realpath "$build_dir/tests/support/vx_network_watch")

tag="vxtry$$"
sim_ns="${tag}s"
svc_ns="${tag}v"
near="${tag}a"
far="${tag}b"
work=$(mktemp -d "/tmp/${tag}.XXXXXX")
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$svc_ns" 2>/dev/null || true
  ip netns del "$sim_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two namespaces joined by a veth pair: the simulated adapters on the far end.
ip netns add "$sim_ns"
ip netns add "$svc_ns"
ip -n "$svc_ns" link set lo up
ip link add "$near" netns "$svc_ns" type veth peer name "$far" netns "$sim_ns"
ip -n "$svc_ns" link set "$near" up
ip -n "$sim_ns" link set "$far" up

# The built-in G.hn key of this run: the service's setting and the simulated adapters'.
key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
{ echo "interface $far"; sed "s/@BUILTIN_KEY@/$key/" "$network"; } >"$work/network.conf"
mkdir -p "$work/opt"
cat >"$work/settings.xml" <<EOF
<settings><install_root>$work/opt</install_root><ghn_cfglayer_key>$key</ghn_cfglayer_key><statistics_host>127.0.0.1:9</statistics_host><support_host>127.0.0.1:9</support_host><update_host>127.0.0.1:9</update_host></settings>
EOF

ip netns exec "$sim_ns" "$simulator" "$work/network.conf" >"$work/simulator.txt" 2>&1 &
pids+=($!)
(cd "$work" && exec ip netns exec "$svc_ns" "$service" - "$near") >"$work/service.txt" 2>&1 &
pids+=($!)

echo "simulated adapters: $network; service log: $work/vorlixnetsvc.log"
[ "$once" -eq 1 ] || echo "watching the device tree; Ctrl-C ends it"
# In the background, so that a signal to this script is handled at once.
ip netns exec "$svc_ns" "$watcher" $([ "$once" -eq 1 ] && echo --once) &
watcher_pid=$!
pids+=("$watcher_pid")
wait "$watcher_pid"
