#!/bin/bash
# Ardour's VST 3 scanner on one bundle, with a fresh cache: it must find the
# plug-in with our name, vendor, category and class ID, stereo in and out.
# Usage: ardour_scan.sh BUNDLE EXPECTED_UID
set -euo pipefail
bundle=$1
uid=$2
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
  echo "Ardour's VST 3 scanner is missing"
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CACHE_HOME=$home/.cache LD_LIBRARY_PATH=/usr/lib/ardour7 \
  timeout 120 "$scanner" -v "$bundle" > "$home/scan.log" 2>&1 || { cat "$home/scan.log"; exit 1; }
cache=$(find "$home/.cache" -name '*.v3i' | head -1)
if [ -z "$cache" ]; then
  cat "$home/scan.log"
  echo "no scan result for $bundle"
  exit 1
fi
cat "$cache"
grep -q "uid=\"$uid\"" "$cache"
grep -q 'vendor="kestrune"' "$cache"
grep -q 'category="Fx' "$cache"
grep -q 'n_inputs="2" n_outputs="2"' "$cache"
if grep -iE 'error|warning' "$home/scan.log"; then
  echo "the scanner complained"
  exit 1
fi
