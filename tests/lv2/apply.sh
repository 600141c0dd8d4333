#!/usr/bin/env bash
# One LV2 bundle through lilv's lv2apply against the VST 2 build through
# kestrune-host render: the test signal, the same parameters set (by name),
# and the two outputs must hold the same samples. The settings must also
# change the sound (against a render with none), so a setting lv2apply did not
# take cannot pass unseen.
#
# usage: apply.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST SAME_AUDIO [NAME=VALUE]...
set -euo pipefail
usage="usage: apply.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST SAME_AUDIO [NAME=VALUE]..."
plugin=${1:?$usage}
lv2_dir=${2:?$usage}
vst_dir=${3:?$usage}
host=${4:?$usage}
same_audio=${5:?$usage}
shift 5
for tool in lv2apply lv2info; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: install lilv-utils (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-lv2apply-$plugin.XXXXXX")
trap 'rm -rf "$work"' EXIT
bundle=$lv2_dir/kestrune-$plugin.lv2
uri=http://kestrune.com/plugins/$plugin
# Only this bundle on lilv's path.
mkdir "$work/path"
ln -s "$(cd "$bundle" && pwd)" "$work/path/"
export LV2_PATH=$work/path
lv2info "$uri" > "$work/info.txt"

"$host" tone "$work/in.wav" --seconds 1 --rate 48000 > /dev/null
lv2_args=()
host_args=()
for setting in "$@"; do
  name=${setting%=*}
  value=${setting##*=}
  # lv2info lists each port's symbol just before its name.
  symbol=$(awk -v want="$name" '
    /^[ \t]*Symbol:/ { symbol = $2 }
    /^[ \t]*Name:/ { sub(/^[ \t]*Name:[ \t]*/, ""); if ($0 == want && symbol != "") { print symbol; exit } }' \
    "$work/info.txt")
  if [ -z "$symbol" ]; then
    echo "no port named '$name' in $uri" >&2
    exit 1
  fi
  lv2_args+=(-c "$symbol" "$value")
  host_args+=(--set "$name=$value")
done
# lv2apply leaves a transport (atom) port unconnected: kestrune-host then
# answers no time either.
time_args=()
if grep -q 'atom#AtomPort' "$work/info.txt"; then
  time_args=(--no-time-info)
fi

lv2apply -i "$work/in.wav" -o "$work/lv2.wav" "${lv2_args[@]}" "$uri"
# lv2apply runs the plug-in one frame at a time.
"$host" render "$vst_dir/$plugin.so" "$work/in.wav" "$work/vst.wav" --block 1 "${time_args[@]}" "${host_args[@]}" \
  > /dev/null
echo "LV2 (lv2apply) against VST 2 (kestrune-host render), settings: ${*:-none}"
python3 "$same_audio" "$work/lv2.wav" "$work/vst.wav"
if [ $# -gt 0 ]; then
  "$host" render "$vst_dir/$plugin.so" "$work/in.wav" "$work/plain.wav" --block 1 "${time_args[@]}" > /dev/null
  if python3 "$same_audio" "$work/lv2.wav" "$work/plain.wav" > /dev/null; then
    echo "the settings changed nothing: lv2apply's output equals a render without them" >&2
    exit 1
  fi
fi
