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
ardour_checks=$here
ardour_lib=/usr/lib/ardour7
. "$here/session.sh"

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

ardour_work ardour
mkdir -p "$work/export"
ardour_vst2 "$so" "$call_log"
cache=$vst2_cache

# The plug-in's own file for kestrune-host; the path Ardour loaded for the blacklist.
export KCHECK_PLUGIN=$plugin KCHECK_SO=$KESTRUNE_SHIM_TARGET KCHECK_WORK=$work KCHECK_CACHE=$cache KCHECK_DIR=$here
export KCHECK_BLACKLIST=$work/cache/ardour7/vst2_x64_blacklist.txt KCHECK_HOST=$host_tool KCHECK_TABLE=$here/plugins.lua

ardour_session session "$here/check.lua" "Ardour session check"
ardour_session reopen "$here/reopen.lua" "Ardour reopen check"

# Ardour's own word on the plug-in.
ardour_no_complaints "$work/scan.log" "$work/session.log" "$work/reopen.log"
