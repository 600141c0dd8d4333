# Shared by the Ardour checks (run.sh, tests/lv2/ardour.sh, tests/vst3/ardour.sh):
# the work folder, Ardour's environment, the VST 2 build on the plug-in path,
# one luasession run with its retry, and Ardour's word on the plug-in.
# Sourced; expects plugin, keep and ardour_lib.

# ardour_work LABEL: a fresh work folder in $work (KEEP_DIR when given).
ardour_work() {
  if [ -n "$keep" ]; then
    work=$keep
    rm -rf "$work"
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-$1-$plugin.XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  work=$(cd "$work" && pwd)
  mkdir -p "$work/config" "$work/cache"
  export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
  export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  # What Ardour's own launcher sets, plus our signal source script and export preset.
  export ARDOUR_DATA_PATH=/usr/share/ardour7:$ardour_checks/data ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib
}

# ardour_session NAME SCRIPT WHAT: one Ardour session running SCRIPT, output in
# $work/NAME.log, verdict in $work/verdict-NAME. Ardour itself dies now and
# then (heap corruption in its own code, also with no plug-in loaded); a run
# that ends without a verdict gets one more try. A failed verdict is never
# retried.
ardour_session() {
  local name=$1 script=$2 what=$3 attempt status verdict
  for attempt in 1 2; do
    rm -f "$work/verdict-$name" "$work/calls-$name.log"
    [ "$name" = session ] && rm -rf "$work/session"
    status=0
    KESTRUNE_CALL_LOG=$work/calls-$name.log timeout 120 stdbuf -oL "$ardour_lib/luasession" "$script" \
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
    echo "$what of $plugin failed (verdict: $verdict, exit $status); work files: ${keep:-removed, pass KEEP_DIR to keep them}" >&2
    exit 1
  fi
}

# ardour_no_complaints LOG...: no line of Ardour's logs that names the plug-in
# (as listed in $work/log-names) may warn or report an error. The checks' own
# lines are left out.
ardour_no_complaints() {
  local named complaints
  named=$(grep -h -F -f "$work/log-names" "$@" | grep -vE "^(  |-- |Ardour (LV2 )?check of |$plugin in Ardour)" || true)
  complaints=$(printf '%s\n' "$named" | grep -iE 'warn|error|fail|crash|invalid|blacklist' || true)
  echo "Ardour's log lines naming $plugin: $(printf '%s' "$named" | grep -c . || true), warnings or errors among them: $(printf '%s' "$complaints" | grep -c . || true)"
  if [ -n "$complaints" ]; then
    echo "Ardour warns about $plugin:" >&2
    printf '%s\n' "$complaints" >&2
    exit 1
  fi
}

# ardour_vst2 SO CALL_LOG: the VST 2 build alone on Ardour's plug-in path, loaded
# through the call log (which writes down every call), scanned by Ardour's
# scanner; sets KESTRUNE_SHIM_TARGET, LXVST_PATH, vst2_cache and the scan's log
# in $work/scan.log.
ardour_vst2() {
  local so=$1 call_log=$2 caches
  mkdir -p "$work/path"
  ln -s "$(cd "$(dirname "$call_log")" && pwd)/$(basename "$call_log")" "$work/path/$plugin.so"
  export KESTRUNE_SHIM_TARGET=$(cd "$(dirname "$so")" && pwd)/$(basename "$so")
  export LXVST_PATH=$work/path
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
  vst2_cache=${caches[0]:-$work/cache/ardour7/vst/missing.v2i}
  if [ -f "$vst2_cache" ]; then
    # Ardour trusts a cache only if it is newer, in whole seconds, than the plug-in.
    touch -d "@$(( $(stat -L -c %Y "$work/path/$plugin.so") + 1 ))" "$vst2_cache"
  fi
}
