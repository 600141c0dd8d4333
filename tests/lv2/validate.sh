#!/usr/bin/env bash
# One LV2 bundle through the validators Debian offers: lv2_validate (lv2-dev,
# with sord_validate from sordi) must find no error or warning, and lilv's
# lv2info must load the plug-in without a word on its error stream and list
# what the VST 2 build of the same plug-in shows a host (kestrune-host info):
# the ports (4 audio, one per parameter, then EXTRA_PORTS more: meters,
# latency, transport) with indices 0..N-1 once each, and every program as a
# preset of the same name. Each NAME=LABEL,LABEL... after those names a
# control input and the scale point labels lv2info must list for it, lowest
# value first.
#
# usage: validate.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST EXTRA_PORTS HAS_UI [NAME=LABEL,LABEL...]...
set -euo pipefail
usage="usage: validate.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST EXTRA_PORTS HAS_UI [NAME=LABEL,LABEL...]..."
plugin=${1:?$usage}
lv2_dir=${2:?$usage}
vst_dir=${3:?$usage}
host=${4:?$usage}
extra_ports=${5:?$usage}
has_ui=${6:?$usage}
shift 6
for tool in lv2_validate sord_validate lv2info; do
  command -v "$tool" > /dev/null ||
    { echo "$tool is missing: install lv2-dev, sordi and lilv-utils (scripts/setup.sh)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-lv2-validate-$plugin.XXXXXX")
trap 'rm -rf "$work"' EXIT
bundle=$lv2_dir/kestrune-$plugin.lv2
uri=http://kestrune.com/plugins/$plugin
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for file in manifest.ttl "$plugin.ttl" "$plugin.so"; do
  [ -f "$bundle/$file" ] || { echo "the bundle lacks $file" >&2; exit 1; }
done

lv2_validate "$bundle/manifest.ttl" "$bundle/$plugin.ttl" > "$work/validate.txt" 2>&1 || true
grep -v '^Skipping file' "$work/validate.txt" || true
grep -q '^Found 0 errors' "$work/validate.txt" || fail "lv2_validate reports errors"
if grep -iq 'warn' "$work/validate.txt"; then fail "lv2_validate warns"; fi

mkdir "$work/path"
ln -s "$(cd "$bundle" && pwd)" "$work/path/"
LV2_PATH=$work/path lv2info "$uri" > "$work/info.txt" 2> "$work/info-errors.txt" || fail "lv2info cannot load $uri"
if [ -s "$work/info-errors.txt" ]; then
  fail "lv2info complains:"
  cat "$work/info-errors.txt"
fi

"$host" info "$vst_dir/$plugin.so" > "$work/vst.txt"
parameters=$(awk '/^parameters:/ { print $2 }' "$work/vst.txt")
programs=$(awk '/^programs:/ { print $2 }' "$work/vst.txt")
ports=$((4 + parameters + extra_ports))

indices=$(sed -n 's/^[ \t]*Port \([0-9]*\):$/\1/p' "$work/info.txt" | sort -n | tr '\n' ' ')
wanted=$(seq 0 $((ports - 1)) | tr '\n' ' ')
[ "$indices" = "$wanted" ] || fail "ports listed: $indices; expected $wanted"

# Control inputs: 0..1 with a default inside.
awk '
  /^[ \t]*Port [0-9]+:$/ { port = $2; control = 0; input = 0 }
  /ControlPort/ { control = 1 }
  /InputPort/ { input = 1 }
  /^[ \t]*Minimum:/ { if (control && input && $2 != 0) print "port " port " minimum " $2 }
  /^[ \t]*Maximum:/ { if (control && input && $2 != 1) print "port " port " maximum " $2 }
  /^[ \t]*Default:/ { if (control && input && ($2 < 0 || $2 > 1)) print "port " port " default " $2 }
' "$work/info.txt" > "$work/ranges.txt"
[ ! -s "$work/ranges.txt" ] || fail "control inputs outside 0..1: $(tr '\n' ';' < "$work/ranges.txt")"

# The presets, by name, against the VST 2 program names (lv2info sorts them).
awk '/^[ \t]*Presets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { sub(/^[ \t]+/, ""); print }' \
  "$work/info.txt" | sort > "$work/presets.txt"
awk '/^program  name/ { on = 1; next } on && NF { sub(/^ *[0-9]+  /, ""); print }' "$work/vst.txt" |
  sort > "$work/programs.txt"
[ "$(wc -l < "$work/programs.txt")" -eq "$programs" ] || fail "kestrune-host listed $(wc -l < "$work/programs.txt") of $programs programs"
diff -u "$work/programs.txt" "$work/presets.txt" > "$work/presets.diff" || {
  fail "presets differ from the programs:"
  cat "$work/presets.diff"
}

# Scale points: lv2info lists them before the port's name, in no set order.
awk '
  /^[ \t]*Port [0-9]+:$/ { n = 0; on = 0 }
  /^[ \t]*Scale Points:/ { on = 1; next }
  on && /^[ \t]*$/ { on = 0 }
  on {
    value = $1; label = $0; sub(/^[^"]*"/, "", label); sub(/"$/, "", label)
    for (i = n; i > 0 && values[i - 1] > value; --i) { values[i] = values[i - 1]; labels[i] = labels[i - 1] }
    values[i] = value; labels[i] = label; ++n
  }
  /^[ \t]*Name:/ && n > 0 {
    name = $0; sub(/^[ \t]*Name:[ \t]*/, "", name)
    line = name "="
    for (i = 0; i < n; ++i) line = line (i ? "," : "") labels[i]
    print line
  }
' "$work/info.txt" > "$work/scale-points.txt"
for wanted_points in "$@"; do
  grep -Fxq -- "$wanted_points" "$work/scale-points.txt" ||
    fail "scale points: wanted $wanted_points; listed $(grep -F -- "${wanted_points%%=*}=" "$work/scale-points.txt" || echo none)"
done

if [ "$has_ui" = 1 ]; then
  grep -q 'ui#X11UI' "$work/info.txt" || fail "no X11 UI listed"
else
  if grep -q 'UIs:' "$work/info.txt"; then fail "a UI is listed for a plug-in without an editor"; fi
fi

echo "$plugin.lv2: $ports ports, $programs presets, lv2_validate and lv2info: $([ $failures -eq 0 ] && echo clean || echo "$failures failures")"
[ $failures -eq 0 ]
