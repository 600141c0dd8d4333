#!/usr/bin/env bash
# qtractor's headless plug-in scanner lists NAME.clap with its name, two
# audio inputs and two outputs, and its parameters: the VST 2 build's and the
# bypass (read-only ones as outputs).
# usage: qtractor_scan.sh KESTRUNE_HOST VST_DIR CLAP_DIR NAME
set -euo pipefail
host=$1 vst=$2/$4.so clap=$3/$4.clap
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [ ! -x "$scanner" ]; then
  echo "qtractor's scanner is missing: install qtractor (scripts/setup.sh does)" >&2
  exit 1
fi
line=$(echo "CLAP:$clap" | timeout 60 "$scanner" 2>/dev/null | grep '^CLAP|' | head -1)
echo "$line"
IFS='|' read -r kind name audio midi controls _ path _ <<<"$line"
params=$("$host" info "$vst" | sed -n 's/^parameters: *//p')
[ "$kind" = CLAP ] || { echo "$4: not listed" >&2; exit 1; }
[ "$name" = "$4" ] || { echo "$4: listed as '$name'" >&2; exit 1; }
[ "$audio" = 2:2 ] || { echo "$4: audio $audio, not 2:2" >&2; exit 1; }
[ "$midi" = 0:0 ] || { echo "$4: MIDI $midi, not 0:0" >&2; exit 1; }
# Read-only parameters are listed as control outputs.
[ $((${controls%:*} + ${controls#*:})) = $((params + 1)) ] || { echo "$4: controls $controls, not $((params + 1)) in all" >&2; exit 1; }
[ "$path" = "$clap" ] || { echo "$4: path $path" >&2; exit 1; }
echo "$4: listed by qtractor with $params parameters and the bypass"
