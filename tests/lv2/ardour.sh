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
. "$ardour_checks/session.sh"
bundle=$lv2_dir/kestrune-$plugin.lv2

if [ ! -f "$bundle/manifest.ttl" ]; then
  echo "skipped: the $plugin bundle is not built ($bundle)"
  exit 77
fi
if [ ! -x "$ardour_lib/luasession" ]; then
  echo "Ardour 7 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

ardour_work ardour-lv2
mkdir -p "$work/lv2" "$work/vst"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/"

export LV2_PATH=$work/lv2 LXVST_PATH=$work/vst

product=$("$host_tool" info "$vst_dir/$plugin.so" | sed -n 's/^product: *//p')
export KCHECK_PLUGIN=$plugin KCHECK_SO=$(cd "$vst_dir" && pwd)/$plugin.so KCHECK_WORK=$work KCHECK_DIR=$ardour_checks
export KCHECK_HOST=$host_tool KCHECK_TABLE=$ardour_checks/plugins.lua KCHECK_URI=http://kestrune.com/plugins/$plugin
export KCHECK_PRODUCT=$product

ardour_session session "$here/ardour.lua" "Ardour LV2 check"

ardour_no_complaints "$work/session.log"
