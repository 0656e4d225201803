#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Safe to run again:
# it installs only what is missing.
set -euo pipefail

build_packages=(
  cmake ninja-build g++ ccache pkg-config
  libboost1.81-dev libboost-serialization1.81-dev libboost-iostreams1.81-dev
  libboost-filesystem1.81-dev libboost-thread1.81-dev libboost-regex1.81-dev
  libboost-date-time1.81-dev
  libprotobuf-dev protobuf-compiler libssl-dev libarchive-dev zlib1g-dev
  libsystemd-dev libgtk-3-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm-14 # llvm-14: llvm-symbolizer for fuzzer reports and -print_coverage
  iproute2 procps tshark plc-utils plc-utils-extra libpcap-dev
  gnupg openssl apt-utils dpkg-dev unzip libxml2-utils
  xvfb xdotool x11-utils
  python3-zeroconf
  avahi-daemon avahi-utils dbus # tests start their own bus and avahi-daemon in a namespace
)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--with-tests" ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
# Daemons that come with the packages (avahi-daemon, dbus) are not started: tests start
# their own copies inside namespaces, and nothing may talk on the machine's own network.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
