#!/usr/bin/env bash
# Checks one built plug-in in a real host: Ardour 7, headless, on its Dummy
# backend. Fresh configuration and cache, only this plug-in on the plug-in
# path (quadspan and twistband share a uniqueID, and Ardour refuses a second
# plug-in with a uniqueID it already has), scan, then check.lua in a session
# that it saves, then reopen.lua in a new Ardour process on that session;
# last, no line of Ardour's that names the plug-in may be a warning or error.
# Ardour loads the plug-in through the call log (call_log.cpp), which writes
# down every call into calls-*.log.
#
# usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]
# Exits 77 (skipped) when the plug-in is not built; KEEP_DIR keeps the work
# files (sessions, inputs, renders, logs) there instead of a temporary folder.
set -euo pipefail

usage="usage: run.sh PLUGIN VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]"
plugin=${1:?$usage}
vst_dir=${2:?$usage}
host_tool=${3:?$usage}
call_log=${4:?$usage}
keep=${5:-}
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
if [ ! -f "$call_log" ]; then
  echo "the call log is not built ($call_log)" >&2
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
# On the path, under the plug-in's name: the call log, which loads the plug-in.
ln -s "$(cd "$(dirname "$call_log")" && pwd)/$(basename "$call_log")" "$work/path/$plugin.so"
export KESTRUNE_SHIM_TARGET=$(cd "$(dirname "$so")" && pwd)/$plugin.so

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache LXVST_PATH=$work/path
export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# What Ardour's own launcher sets, plus our signal source script and export preset.
export ARDOUR_DATA_PATH=/usr/share/ardour7:$here/data ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib

# A session never scans; it reads what the scanner cached.
if ! KESTRUNE_CALL_LOG=$work/calls-scan.log timeout 60 "$ardour_lib/ardour-vst-scanner" -v -f "$work/path/$plugin.so" \
    > "$work/scan.log" 2>&1; then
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

# The plug-in's own file for kestrune-host; the path Ardour loaded for the blacklist.
export KCHECK_PLUGIN=$plugin KCHECK_SO=$KESTRUNE_SHIM_TARGET KCHECK_WORK=$work KCHECK_CACHE=$cache KCHECK_DIR=$here
export KCHECK_BLACKLIST=$work/cache/ardour7/vst2_x64_blacklist.txt KCHECK_HOST=$host_tool KCHECK_TABLE=$here/plugins.lua

# One Ardour session. Ardour itself dies now and then (heap corruption in its
# own code, also with no plug-in loaded); a run that ends without a verdict
# gets one more try. A failed verdict is never retried.
session() {
  local name=$1 script=$2 attempt status verdict
  for attempt in 1 2; do
    rm -f "$work/verdict-$name" "$work/calls-$name.log"
    [ "$name" = session ] && rm -rf "$work/session"
    status=0
    KESTRUNE_CALL_LOG=$work/calls-$name.log timeout 120 stdbuf -oL "$ardour_lib/luasession" "$here/$script" \
      > "$work/$name.log" 2>&1 || status=$?
    # Ardour's own chatter is noise here; the check's lines and any Lua error are not.
    grep -vE '^\[(WARNING|ERROR)\]: (Falling back|Ignored format|Existing export folder|Error parsing MIDI patch)|^Butler drops|^Do \*not\* Emulate|\.midnam:[0-9]+: parser error|^lua/unknown direct dispatch|^\^?$' \
      "$work/$name.log" || true
    verdict=$(cat "$work/verdict-$name" 2>/dev/null || echo none)
    if [ "$verdict" != none ] || [ "$attempt" -eq 2 ]; then
      break
    fi
    echo "note: Ardour died before the $name check finished (exit $status); trying once more"
  done
  if [ "$verdict" = pass ] && [ "$status" -ne 0 ]; then
    # Everything was checked and the session closed; what failed is Ardour's own teardown.
    echo "note: Ardour exited with status $status after the $name check had passed"
  fi
  if [ "$verdict" != pass ]; then
    echo "Ardour $name check of $plugin failed (verdict: $verdict, exit $status); work files: ${keep:-removed, pass KEEP_DIR to keep them}" >&2
    exit 1
  fi
}

session session check.lua
session reopen reopen.lua

# Ardour's own word on the plug-in: no line of its logs that names it may
# warn or report an error.
# (The checks' own lines are left out.)
named=$(grep -h -F -f "$work/log-names" "$work/scan.log" "$work/session.log" "$work/reopen.log" |
  grep -vE "^(  |-- |Ardour check of |$plugin in Ardour)" || true)
complaints=$(printf '%s\n' "$named" | grep -iE 'warn|error|fail|crash|invalid|blacklist' || true)
echo "Ardour's log lines naming $plugin: $(printf '%s' "$named" | grep -c . || true), warnings or errors among them: $(printf '%s' "$complaints" | grep -c . || true)"
if [ -n "$complaints" ]; then
  echo "Ardour warns about $plugin:" >&2
  printf '%s\n' "$complaints" >&2
  exit 1
fi
