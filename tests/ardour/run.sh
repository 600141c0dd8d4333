#!/usr/bin/env bash
# Checks one built plug-in in a real host: Ardour 7, headless, on its Dummy
# backend. Fresh configuration and cache, only this plug-in on the plug-in
# path (quadspan and twistband share a uniqueID, and Ardour refuses a second
# plug-in with a uniqueID it already has), scan, then check.lua in a session.
#
# usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST [KEEP_DIR]
# Exits 77 (skipped) when the plug-in is not built; KEEP_DIR keeps the work
# files (session, input, exports, logs) there instead of a temporary folder.
set -euo pipefail

plugin=${1:?usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST [KEEP_DIR]}
vst_dir=${2:?usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST [KEEP_DIR]}
host_tool=${3:?usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST [KEEP_DIR]}
keep=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
ardour_lib=/usr/lib/ardour7

so="$vst_dir/$plugin.so"
if [ ! -f "$so" ]; then
  echo "skipped: $plugin is not built ($so)"
  exit 77
fi
if [ ! -x "$ardour_lib/luasession" ] || [ ! -x "$ardour_lib/ardour-vst-scanner" ]; then
  echo "Ardour 7 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -x "$host_tool" ]; then
  echo "kestrune-host is not built ($host_tool)" >&2
  exit 1
fi

if [ -n "$keep" ]; then
  work=$keep
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-ardour-$plugin.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
mkdir -p "$work/config" "$work/cache" "$work/path" "$work/export"
ln -s "$(cd "$(dirname "$so")" && pwd)/$plugin.so" "$work/path/$plugin.so"

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache LXVST_PATH=$work/path
export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# What Ardour's own launcher sets, plus our signal source script and export preset.
export ARDOUR_DATA_PATH=/usr/share/ardour7:$here/data ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib

# A session never scans; it reads what the scanner cached.
if ! timeout 60 "$ardour_lib/ardour-vst-scanner" -v -f "$work/path/$plugin.so" > "$work/scan.log" 2>&1; then
  echo "Ardour's scanner failed on $plugin:" >&2
  cat "$work/scan.log" >&2
  exit 1
fi
shopt -s nullglob
caches=("$work"/cache/ardour7/vst/*.v2i)
shopt -u nullglob
cache=${caches[0]:-$work/cache/ardour7/vst/missing.v2i}
if [ -f "$cache" ]; then
  # Ardour trusts a cache only if it is newer, in whole seconds, than the plug-in.
  touch -d "@$(( $(stat -L -c %Y "$work/path/$plugin.so") + 1 ))" "$cache"
fi

export KCHECK_PLUGIN=$plugin KCHECK_SO=$work/path/$plugin.so KCHECK_WORK=$work KCHECK_CACHE=$cache
export KCHECK_BLACKLIST=$work/cache/ardour7/vst2_x64_blacklist.txt KCHECK_HOST=$host_tool KCHECK_TABLE=$here/plugins.lua
# Ardour itself dies now and then (heap corruption in its own code, also with
# no plug-in loaded); a run that ends without a verdict gets one more try.
# A failed verdict is never retried.
for attempt in 1 2; do
  rm -rf "$work/session" "$work/verdict"
  status=0
  timeout 120 stdbuf -oL "$ardour_lib/luasession" "$here/check.lua" > "$work/session.log" 2>&1 || status=$?
  # Ardour's own chatter is noise here; the check's lines and any Lua error are not.
  grep -vE '^\[(WARNING|ERROR)\]: (Falling back|Ignored format|Existing export folder|Error parsing MIDI patch)|^Butler drops|^Do \*not\* Emulate|\.midnam:[0-9]+: parser error|^\^?$' \
    "$work/session.log" || true
  verdict=$(cat "$work/verdict" 2>/dev/null || echo none)
  if [ "$verdict" != none ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "note: Ardour died before the check finished (exit $status); trying once more"
done
if [ "$verdict" = pass ] && [ "$status" -ne 0 ]; then
  # Everything was checked and the session closed; what failed is Ardour's own teardown.
  echo "note: Ardour exited with status $status after the check had passed"
fi
if [ "$verdict" != pass ]; then
  echo "Ardour check of $plugin failed (verdict: $verdict, exit $status); work files: ${keep:-removed, pass KEEP_DIR to keep them}" >&2
  exit 1
fi
