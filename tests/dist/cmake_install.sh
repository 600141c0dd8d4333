#!/usr/bin/env bash
# cmake --install into a fresh prefix: exactly the plug-ins in PREFIX/lib/vst,
# the LV2 and VST 3 bundles in PREFIX/lib/lv2 and PREFIX/lib/vst3,
# kestrune-host in PREFIX/bin and the documents in PREFIX/share/doc/kestrune,
# nothing outside the prefix, and the installed host loads the installed
# plug-ins.
# usage: cmake_install.sh BUILD_DIR SOURCE_DIR VERSION PLUGIN...
set -uo pipefail
build=$1
src=$2
version=$3
shift 3
plugins=("$@")

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

if ! cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL  cmake --install"
  exit 1
fi
rm -f "$prefix.log"
ok "cmake --install --prefix $prefix"

{
  echo bin/kestrune-host
  for plugin in "${plugins[@]}"; do echo "lib/vst/$plugin.so"; done
  # The LV2 bundles, where the build makes them (KESTRUNE_LV2_BUNDLES).
  for bundle in ${KESTRUNE_LV2_BUNDLES:-}; do
    for file in "$bundle.so" manifest.ttl "$bundle.ttl"; do echo "lib/lv2/kestrune-$bundle.lv2/$file"; done
  done
  # The VST 3 bundles (KESTRUNE_VST3_BUNDLES) and the interface headers' licence.
  for bundle in ${KESTRUNE_VST3_BUNDLES:-}; do echo "lib/vst3/$bundle.vst3/Contents/x86_64-linux/$bundle.so"; done
  [ -n "${KESTRUNE_VST3_BUNDLES:-}" ] && echo share/doc/kestrune/travesty-LICENSE.txt
  # The CLAP plug-ins (KESTRUNE_CLAP_PLUGINS) and their headers' licence.
  for plugin in ${KESTRUNE_CLAP_PLUGINS:-}; do echo "lib/clap/$plugin.clap"; done
  [ -n "${KESTRUNE_CLAP_PLUGINS:-}" ] && echo share/doc/kestrune/CLAP-LICENSE.txt
  for doc in README.md LICENSE LiberationSans-LICENSE.txt; do echo "share/doc/kestrune/$doc"; done
  for picture in "$src"/docs/*.png; do echo "share/doc/kestrune/$(basename "$picture")"; done
} | sort > "$prefix.expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) > "$prefix.found"
if diff -u "$prefix.expected" "$prefix.found"; then
  ok "exactly the expected files under the prefix"
else
  fail "the installed files differ from the expected ones (diff above)"
fi
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
if [ -z "$outside" ]; then
  ok "nothing installed outside the prefix"
else
  fail "installed outside the prefix: $outside"
fi
rm -f "$prefix.expected" "$prefix.found"

if [ "$("$prefix/bin/kestrune-host" --version)" = "kestrune-host $version" ]; then
  ok "installed kestrune-host --version prints $version"
else
  fail "installed kestrune-host --version prints $version"
fi
for plugin in "${plugins[@]}"; do
  if "$prefix/bin/kestrune-host" info "$plugin" | grep -qE '^vendor: +kestrune$'; then
    ok "installed kestrune-host info $plugin"
  else
    fail "installed kestrune-host info $plugin"
  fi
done

for bundle in ${KESTRUNE_LV2_BUNDLES:-}; do
  if LV2_PATH=$prefix/lib/lv2 lv2ls 2> /dev/null | grep -qx "http://kestrune.com/plugins/$bundle"; then
    ok "lv2ls finds the installed $bundle bundle"
  else
    fail "lv2ls finds the installed $bundle bundle"
  fi
done

for bundle in ${KESTRUNE_VST3_BUNDLES:-}; do
  if "$prefix/bin/kestrune-host" info "$prefix/lib/vst3/$bundle.vst3" | grep -qE '^vendor: +kestrune$'; then
    ok "installed kestrune-host info $bundle.vst3 (the installed bundle)"
  else
    fail "installed kestrune-host info $bundle.vst3 (the installed bundle)"
  fi
done

verdict
