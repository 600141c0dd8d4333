#!/usr/bin/env bash
# One LV2 bundle in a real host: Ardour 7, headless, on its Dummy backend, with
# a fresh configuration, only this bundle on the LV2 path and the VST 2 build
# beside it on the VST 2 path; tests/ardour/bundle_check.lua does the checks,
# then bundle_reopen.lua in a new Ardour process on the saved session, as for
# a VST 3 bundle (tests/vst3/ardour.sh). Last, no line of Ardour's that names
# the plug-in may be a warning or an error.
#
# usage: ardour.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]
set -euo pipefail
usage="usage: ardour.sh PLUGIN LV2_DIR VST_DIR KESTRUNE_HOST CALL_LOG_SO [KEEP_DIR]"
plugin=${1:?$usage}
lv2_dir=${2:?$usage}
vst_dir=${3:?$usage}
host_tool=${4:?$usage}
call_log=${5:?$usage}
keep=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
ardour_checks=$(cd "$here/../ardour" && pwd)
ardour_lib=/usr/lib/ardour7
. "$ardour_checks/session.sh"
bundle=$lv2_dir/kestrune-$plugin.lv2

if [ ! -f "$bundle/manifest.ttl" ] || [ ! -f "$vst_dir/$plugin.so" ]; then
  echo "skipped: the $plugin bundle is not built ($bundle)"
  exit 77
fi
if [ ! -x "$ardour_lib/luasession" ]; then
  echo "Ardour 7 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

ardour_work ardour-lv2
ardour_vst2 "$vst_dir/$plugin.so" "$call_log"
mkdir -p "$work/lv2"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/"
export LV2_PATH=$work/lv2

product=$("$host_tool" info "$vst_dir/$plugin.so" | sed -n 's/^product: *//p')
export KCHECK_PLUGIN=$plugin KCHECK_SO=$KESTRUNE_SHIM_TARGET KCHECK_WORK=$work KCHECK_DIR=$ardour_checks
export KCHECK_HOST=$host_tool KCHECK_TABLE=$ardour_checks/plugins.lua KCHECK_FORMAT=LV2
export KCHECK_ID=http://kestrune.com/plugins/$plugin KCHECK_PRODUCT=$product

ardour_session session "$ardour_checks/bundle_check.lua" "Ardour LV2 check"
ardour_session reopen "$ardour_checks/bundle_reopen.lua" "Ardour LV2 reopen check"

ardour_no_complaints "$work/session.log" "$work/reopen.log"
