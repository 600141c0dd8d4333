#!/usr/bin/env bash
# One VST 3 bundle in a real host: Ardour 7, headless, on its Dummy backend,
# with a fresh configuration and cache, only this bundle on the VST 3 path and
# the VST 2 build beside it on the VST 2 path; tests/ardour/bundle_check.lua
# does the checks, then bundle_reopen.lua in a new Ardour process on the saved
# session. Last, no line of Ardour's that names the plug-in may be a warning
# or an error.
#
# usage: ardour.sh PLUGIN CLASS_ID VST3_DIR VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]
set -euo pipefail
usage="usage: ardour.sh PLUGIN CLASS_ID VST3_DIR VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]"
plugin=${1:?$usage}
class_id=${2:?$usage}
vst3_dir=${3:?$usage}
vst_dir=${4:?$usage}
host_tool=${5:?$usage}
call_log=${6:?$usage}
keep=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
ardour_checks=$(cd "$here/../ardour" && pwd)
ardour_lib=/usr/lib/ardour7
. "$ardour_checks/session.sh"
bundle=$vst3_dir/$plugin.vst3

if [ ! -d "$bundle" ] || [ ! -f "$vst_dir/$plugin.so" ]; then
  echo "skipped: $plugin is not built ($bundle, $vst_dir/$plugin.so)"
  exit 77
fi
if [ ! -x "$ardour_lib/luasession" ] || [ ! -x "$ardour_lib/ardour-vst3-scanner" ]; then
  echo "Ardour 7 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

ardour_work ardour-vst3
ardour_vst2 "$vst_dir/$plugin.so" "$call_log"
mkdir -p "$work/vst3"
ln -s "$(cd "$bundle" && pwd)" "$work/vst3/"
export VST3_PATH=$work/vst3

# A session never scans; it reads what the scanner cached.
if ! timeout 60 "$ardour_lib/ardour-vst3-scanner" -v "$work/vst3/$plugin.vst3" > "$work/scan-vst3.log" 2>&1; then
  echo "Ardour's VST 3 scanner failed on $plugin:" >&2
  cat "$work/scan-vst3.log" >&2
  exit 1
fi

product=$("$host_tool" info "$vst_dir/$plugin.so" | sed -n 's/^product: *//p')
export KCHECK_PLUGIN=$plugin KCHECK_SO=$KESTRUNE_SHIM_TARGET KCHECK_WORK=$work KCHECK_DIR=$ardour_checks
export KCHECK_HOST=$host_tool KCHECK_TABLE=$ardour_checks/plugins.lua KCHECK_FORMAT=VST3 KCHECK_ID=$class_id
export KCHECK_PRODUCT=$product

ardour_session session "$ardour_checks/bundle_check.lua" "Ardour VST 3 check"
ardour_session reopen "$ardour_checks/bundle_reopen.lua" "Ardour VST 3 reopen check"

ardour_no_complaints "$work/scan-vst3.log" "$work/session.log" "$work/reopen.log"
