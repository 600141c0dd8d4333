#!/usr/bin/env bash
# kestrune-host renders NAME.clap as it renders the VST 2 build, byte for
# byte: plain, with values set before the render and changed at given frames,
# with and without the host's time, at two block sizes.
# usage: host_render.sh KESTRUNE_HOST VST_DIR CLAP_DIR NAME
set -euo pipefail
host=$1 vst=$2/$4.so clap=$3/$4.clap
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$host" tone "$work/in.wav" --seconds 1 >/dev/null
"$host" info "$clap" | grep -q "inputs/outputs:  2/2"
runs=(
  ""
  "--set 0=0.3 --set-at 1000:0=0.8 --set-at 20000:1=0.2"
  "--block 64 --set-at 777:0=0.1 --set-at 778:0=0.9"
  "--no-time-info --set-at 3000:1=0.7"
  "--tempo 93 --block 300 --set-at 12345:0=0.25"
)
for args in "${runs[@]}"; do
  # shellcheck disable=SC2086
  "$host" render "$vst" "$work/in.wav" "$work/vst2.wav" $args >/dev/null
  # shellcheck disable=SC2086
  "$host" render "$clap" "$work/in.wav" "$work/clap.wav" $args >/dev/null
  # The samples (the data chunk) byte for byte; the header's PEAK chunk holds
  # the time of writing.
  if ! python3 - "$work/vst2.wav" "$work/clap.wav" <<'PY'
import struct, sys
def data(path):
    b = open(path, "rb").read()
    at = 12
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        if tag == b"data":
            return b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(2)
sys.exit(0 if data(sys.argv[1]) == data(sys.argv[2]) and len(data(sys.argv[1])) > 0 else 1)
PY
  then
    echo "$4: the CLAP render differs from the VST 2 render with: $args" >&2
    exit 1
  fi
done
echo "$4: ${#runs[@]} renders equal"
