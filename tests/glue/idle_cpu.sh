#!/usr/bin/env bash
# Measures the CPU time vorlixnetsvc uses over 10 seconds while idle with one GUI client
# connected. Runs the built service in a network namespace and a temporary directory of
# its own (needs root). Usage: tests/glue/idle_cpu.sh [build-dir] [seconds]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
program=$(realpath "$build/source/vorlixnetsvc")
ns="vxidle$$"
work=$(mktemp -d)
service=""
client=""

cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null || true
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns"
ip -n "$ns" link set lo up
mkdir -p "$work/trigger"
echo "<settings><trigger_file>$work/trigger/notify</trigger_file></settings>" >"$work/settings.xml"
(cd "$work" && exec ip netns exec "$ns" "$program" -) >"$work/stdout.txt" 2>&1 &
service=$!

# A client that connects, then reads whatever comes and sends nothing.
for _ in $(seq 50); do
  if ip netns exec "$ns" bash -c 'exec 3<>/dev/tcp/127.0.0.1/24271' 2>/dev/null; then break; fi
  sleep 0.1
done
ip netns exec "$ns" bash -c "exec 3<>/dev/tcp/127.0.0.1/24271; timeout $((seconds + 5)) cat <&3 >/dev/null" &
client=$!
sleep 2 # let start-up and greeting settle

ticks() { awk '{print $14 + $15}' "/proc/$service/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {
  cpu = t / hz; wall = e - s;
  printf "idle with one client: %.3f s CPU over %.1f s wall (%.3f%%)\n", cpu, wall, 100 * cpu / wall }'
echo "threads: $(ls /proc/$service/task | wc -l); clients accepted: $(grep -c 'new client accepted' "$work/vorlixnetsvc.log")"
