#!/usr/bin/env bash
# Our plug-ins side by side with the open-source peers Debian ships as Linux
# VST 2 plug-ins (LSP, DPF's examples, Dragonfly, ZaMaximX2): installs the
# peers (a benchmark dependency only, never needed to build or test), builds
# the plug-ins and bench/plugin_compare in Release and runs it once: first
# what creating an instance costs in time and memory, then the processing.
#
# Usage: bench.sh [--creation | --sweep] [--instructions] [--reps N] [--only PAIR] [--no-install] [BUILD_DIR]
#   BUILD_DIR        the Release build (default: build-release in the source tree)
#   --creation       only the cost of creating instances (a few seconds)
#   --sweep          only the processing in blocks of 32, 64, 512 and 4096 at
#                    44.1 kHz and at 96 and 192 kHz in blocks of 512
#   --instructions   also count instructions inside the processing loop with
#                    valgrind's callgrind (when valgrind is installed)
#   --reps N         one-second runs per median (default 15)
#   --only PAIR      one pair, e.g. loudmire-lsp (see bench/plugin_compare.cpp)
#   --no-install     use the peers already installed
# Environment: JOBS, the build jobs (2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$root/build-release
install=1
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --instructions|--creation|--sweep) args+=("$1") ;;
    --reps|--only) args+=("$1" "$2"); shift ;;
    --no-install) install=0 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done

peers=(lsp-plugins-vst dpf-plugins-vst dragonfly-reverb-vst zam-plugins)
if [ $install = 1 ]; then
  missing=()
  for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target plugins plugin_compare -j "${JOBS:-2}"

echo
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/plugin_compare" "${args[@]}"
