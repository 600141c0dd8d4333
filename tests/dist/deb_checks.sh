#!/usr/bin/env bash
# Runs inside the throw-away view of the machine that deb.sh makes: installs
# SCRATCH/kestrune-plugins.deb with dpkg -i, checks it as a user would meet
# it, removes it with dpkg -r and checks that every file went.
# usage: deb_checks.sh SCRATCH VERSION PLUGIN...
set -uo pipefail
scratch=$1
version=$2
shift 2
plugins=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# The package's folders that this machine does not have yet: dpkg -r must take them away again.
new_folders=()
for folder in /usr/lib/vst /usr/share/doc/kestrune /usr/lib/lv2 $(printf '/usr/lib/lv2/kestrune-%s.lv2 ' ${KESTRUNE_LV2_BUNDLES:-}) \
    /usr/lib/vst3 $(printf '/usr/lib/vst3/%s.vst3 ' ${KESTRUNE_VST3_BUNDLES:-}); do
  [ -e "$folder" ] || new_folders+=("$folder")
done

# dpkg checks the dependencies worked out from the binaries against what this
# machine has installed.
if ! dpkg -i "$scratch/kestrune-plugins.deb" > "$scratch/dpkg-install.log" 2>&1; then
  cat "$scratch/dpkg-install.log"
  fail "dpkg -i installs the package"
  exit 1
fi
ok "dpkg -i installs the package"

field() { dpkg-query -W -f="\${$1}" kestrune-plugins; }
check "package version is the project's ($version)" test "$(field Version)" = "$version"
check "maintainer is kestrune" test "$(field Maintainer)" = kestrune
depends=$(field Depends)
check "dependencies worked out from the binaries ($depends)" \
  bash -c '[[ "$1" == *libc6* && "$1" == *libstdc++6* && "$1" == *libsndfile1* ]]' _ "$depends"
check "description has a summary and a long text" test "$(field Description | wc -l)" -ge 5

# Exactly the expected files, each a regular file where it belongs.
dpkg -L kestrune-plugins | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort > "$scratch/installed-files.txt"
if diff -u "$scratch/expected-files.txt" "$scratch/installed-files.txt"; then
  ok "the package holds exactly the expected files"
else
  fail "the package's files differ from the expected ones (diff above)"
fi
while read -r path; do
  [ -f "$path" ] || fail "$path is installed"
done < "$scratch/expected-files.txt"
check "kestrune-host is on the PATH" test "$(command -v kestrune-host)" = /usr/bin/kestrune-host
check "kestrune-host --version prints $version" test "$(kestrune-host --version)" = "kestrune-host $version"

for plugin in "${plugins[@]}"; do
  so=/usr/lib/vst/$plugin.so
  if kestrune-host info "$so" > "$scratch/info-$plugin.txt" 2>&1 &&
     grep -qE '^vendor: +kestrune$' "$scratch/info-$plugin.txt"; then
    ok "kestrune-host info $so"
  else
    fail "kestrune-host info $so:"
    cat "$scratch/info-$plugin.txt"
  fi
done

# Ardour, started with a fresh configuration and no plug-in path set, finds
# the plug-ins in its default path; its scanner (the program Ardour runs on
# each new plug-in) caches each one, and the next start accepts all but one of
# quadspan and twistband, which share a uniqueID.
ardour_lib=/usr/lib/ardour7
export XDG_CONFIG_HOME=$scratch/ardour-config XDG_CACHE_HOME=$scratch/ardour-cache
export LD_LIBRARY_PATH=$ardour_lib
export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
scan_log=$XDG_CONFIG_HOME/ardour7/plugin_metadata/scan_log

# ardour_start NAME: one start of Ardour with a new session, listing what it accepted
# into SCRATCH/NAME.txt. Ardour dies now and then in its own code; one more try then.
ardour_start() {
  local name=$1 attempt
  for attempt in 1 2; do
    rm -rf "$scratch/$name-session" "$scratch/$name.txt"
    KSCAN_SESSION=$scratch/$name-session KSCAN_OUT=$scratch/$name.txt \
      timeout 120 stdbuf -oL "$ardour_lib/luasession" "$scratch/ardour_scan.lua" > "$scratch/$name.log" 2>&1
    [ -f "$scratch/$name.txt" ] && return 0
  done
  cat "$scratch/$name.log"
  return 1
}
# The LXVST files of ours in Ardour's scan log, each with its result code (0: accepted).
scan_results() {
  grep -o '<PluginScanLogEntry type="LXVST" path="[^"]*"[^>]*scan-result="[0-9]*"' "$scan_log" |
    sed -E 's/.* path="([^"]*)".*scan-result="([0-9]*)"/\1 \2/' | grep -F -f "$scratch/wanted.txt" | sort
}
printf '/usr/lib/vst/%s.so\n' "${plugins[@]}" | sort > "$scratch/wanted.txt"

# The LV2 bundles where LV2 hosts look by default.
for bundle in ${KESTRUNE_LV2_BUNDLES:-}; do
  check "lv2ls finds the $bundle bundle in the default LV2 path" \
    bash -c 'env -u LV2_PATH lv2ls 2> /dev/null | grep -qx "$1"' _ "http://kestrune.com/plugins/$bundle"
done

# The VST 3 bundles where VST 3 hosts look by default: the installed host and
# Ardour's VST 3 scanner load each.
for bundle in ${KESTRUNE_VST3_BUNDLES:-}; do
  check "kestrune-host info loads /usr/lib/vst3/$bundle.vst3" \
    bash -c 'kestrune-host info "$1" | grep -qE "^vendor: +kestrune$"' _ "/usr/lib/vst3/$bundle.vst3"
  check "Ardour's VST 3 scanner lists /usr/lib/vst3/$bundle.vst3" \
    bash -c '"$1/ardour-vst3-scanner" "$2" > /dev/null 2>&1 &&
      grep -rlsF "bundle=\"$2\"" "$3/ardour7/vst" | xargs -r grep -qs "vendor=\"kestrune\""' \
    _ "$ardour_lib" "/usr/lib/vst3/$bundle.vst3" "$XDG_CACHE_HOME"
done

if ardour_start discover; then
  grep -a '^LXVST path:' "$scratch/discover.log"
  scan_results | cut -d' ' -f1 > "$scratch/found.txt"
  if cmp -s "$scratch/found.txt" "$scratch/wanted.txt"; then
    ok "Ardour finds every plug-in in its default path"
  else
    fail "Ardour finds in its default path: $(echo $(cat "$scratch/found.txt"))"
  fi
  while read -r so; do
    "$ardour_lib/ardour-vst-scanner" -f "$so" > "$scratch/scan-$(basename "$so").log" 2>&1 ||
      fail "Ardour's scanner on $so: $(cat "$scratch/scan-$(basename "$so").log")"
  done < "$scratch/found.txt"
  if ardour_start listing; then
    cut -f1 "$scratch/listing.txt" | grep -xF -f "$scratch/wanted.txt" | sort > "$scratch/accepted.txt"
    refused=$(comm -13 "$scratch/accepted.txt" "$scratch/wanted.txt")
    if [ "$refused" = /usr/lib/vst/quadspan.so ] || [ "$refused" = /usr/lib/vst/twistband.so ]; then
      ok "Ardour accepts every plug-in but $(basename "$refused" .so), one of the two sharing a uniqueID"
    else
      fail "Ardour refuses: $(echo $refused) (expected exactly one of quadspan and twistband)"
      cat "$scratch/listing.txt"
    fi
    marked=$(scan_results | awk '$2 != 0 { print $1 }')
    check "Ardour's scan log marks only the refused plug-in${marked:+ (marks: $(echo $marked))}" \
      test "$marked" = "$refused"
    check "Ardour says the refusal is for the shared uniqueID" grep -q "VST-ID conflicts" "$scan_log"
    blacklisted=$(grep -xF -f "$scratch/wanted.txt" "$XDG_CACHE_HOME/ardour7/vst2_x64_blacklist.txt" 2>/dev/null)
    check "Ardour's blacklist holds only the refused plug-in${blacklisted:+ (holds: $(echo $blacklisted))}" \
      test "$blacklisted" = "$refused"
  else
    fail "Ardour starts and lists its plug-ins after the scan"
  fi
else
  fail "Ardour starts with a fresh configuration"
fi

# Removal: no file of the package stays, nor its folders.
if dpkg -r kestrune-plugins > "$scratch/dpkg-remove.log" 2>&1; then
  ok "dpkg -r removes the package"
else
  cat "$scratch/dpkg-remove.log"
  fail "dpkg -r removes the package"
fi
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done < "$scratch/expected-files.txt")
check "dpkg -r removes every file${left:+ (left: $left)}" test -z "$left"
for folder in "${new_folders[@]}"; do
  check "dpkg -r removes $folder" test ! -e "$folder"
done
check "dpkg no longer lists the package" \
  bash -c '! dpkg-query -W -f="\${Status}" kestrune-plugins 2>/dev/null | grep -q installed'

verdict
