#!/usr/bin/env bash
# Installs what the build needs, builds everything, writes a short test signal
# and renders it through every built plug-in, printing each plug-in's info.
# Results land in build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j 2

host="$root/build/bin/kestrune-host"
out="$root/build/demo"
mkdir -p "$out"
"$host" tone "$out/test-signal.wav"
echo "test signal: $out/test-signal.wav"

shopt -s nullglob
plugins=("$root"/build/vst/*.so)
if [ ${#plugins[@]} -eq 0 ]; then
  echo "no plug-ins were built" >&2
  exit 1
fi
for plugin in "${plugins[@]}"; do
  name=$(basename "$plugin" .so)
  echo
  echo "=== $name"
  "$host" info "$plugin"
  "$host" render "$plugin" "$out/test-signal.wav" "$out/$name.wav"
done
