#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test. The
# tests include making the packages into build/dist (scripts/dist.sh, CTest
# test dist_artefacts) and installing and removing them (label dist).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j 2
ctest --test-dir "$root/build" --output-on-failure
