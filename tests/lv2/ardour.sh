#!/usr/bin/env bash
# One LV2 bundle in a real host: Ardour 7, headless, on its Dummy backend, with
# a fresh configuration and only this bundle on the LV2 path; ardour.lua does
# the checks (beside the VST 2 build, rendered by kestrune-host). Last, no line
# of Ardour's that names the plug-in may be a warning or an error.
#
# usage: ardour.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST [KEEP_DIR]
set -euo pipefail
usage="usage: ardour.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST [KEEP_DIR]"
plugin=${1:?$usage}
lv2_dir=${2:?$usage}
vst_dir=${3:?$usage}
host_tool=${4:?$usage}
keep=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
ardour_checks=$(cd "$here/../ardour" && pwd)
ardour_lib=/usr/lib/ardour7
bundle=$lv2_dir/kestrune-$plugin.lv2

if [ ! -f "$bundle/manifest.ttl" ]; then
  echo "skipped: the $plugin bundle is not built ($bundle)"
  exit 77
fi
if [ ! -x "$ardour_lib/luasession" ]; then
  echo "Ardour 7 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

if [ -n "$keep" ]; then
  work=$keep
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-ardour-lv2-$plugin.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
mkdir -p "$work/config" "$work/cache" "$work/lv2" "$work/vst"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/"

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache LV2_PATH=$work/lv2 LXVST_PATH=$work/vst
export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ARDOUR_DATA_PATH=/usr/share/ardour7:$ardour_checks/data ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib

product=$("$host_tool" info "$vst_dir/$plugin.so" | sed -n 's/^product: *//p')
export KCHECK_PLUGIN=$plugin KCHECK_SO=$(cd "$vst_dir" && pwd)/$plugin.so KCHECK_WORK=$work KCHECK_DIR=$ardour_checks
export KCHECK_HOST=$host_tool KCHECK_TABLE=$ardour_checks/plugins.lua KCHECK_URI=http://kestrune.com/plugins/$plugin
export KCHECK_PRODUCT=$product KESTRUNE_CALL_LOG=$work/marks.log

# Ardour itself dies now and then (heap corruption in its own code, also with
# no plug-in loaded); a run that ends without a verdict gets one more try. A
# failed verdict is never retried.
verdict=none
for attempt in 1 2; do
  rm -f "$work/verdict-session"
  rm -rf "$work/session"
  status=0
  timeout 120 stdbuf -oL "$ardour_lib/luasession" "$here/ardour.lua" > "$work/session.log" 2>&1 || status=$?
  grep -vE '^\[(WARNING|ERROR)\]: (Falling back|Ignored format|Existing export folder|Error parsing MIDI patch)|^Butler drops|^Do \*not\* Emulate|\.midnam:[0-9]+: parser error|^lua/unknown direct dispatch|^\^?$' \
    "$work/session.log" || true
  verdict=$(cat "$work/verdict-session" 2>/dev/null || echo none)
  if [ "$verdict" != none ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "note: Ardour died before the check finished (exit $status); trying once more"
done
if [ "$verdict" != pass ]; then
  echo "Ardour LV2 check of $plugin failed (verdict: $verdict, exit $status); work files: ${keep:-removed, pass KEEP_DIR to keep them}" >&2
  exit 1
fi

named=$(grep -h -F -f "$work/log-names" "$work/session.log" | grep -vE "^(  |-- |Ardour LV2 check of |$plugin in Ardour)" || true)
complaints=$(printf '%s\n' "$named" | grep -iE 'warn|error|fail|crash|invalid|blacklist' || true)
echo "Ardour's log lines naming $plugin: $(printf '%s' "$named" | grep -c . || true), warnings or errors among them: $(printf '%s' "$complaints" | grep -c . || true)"
if [ -n "$complaints" ]; then
  echo "Ardour warns about $plugin:" >&2
  printf '%s\n' "$complaints" >&2
  exit 1
fi
