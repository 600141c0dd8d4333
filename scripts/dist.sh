#!/usr/bin/env bash
# Makes everything a user installs, into BUILD_DIR/dist:
#   kestrune-plugins_VERSION_amd64.deb          Debian package (CPack)
#   kestrune-plugins-VERSION-setup.exe          Windows installer (NSIS)
#   kestrune-plugins-VERSION-windows-x64.zip    the Windows plug-ins, portable
#                                               (the VST 3 bundles in its VST3 folder)
# Builds what is missing first: the Linux build in BUILD_DIR and the Windows
# cross-build beside it (tests/windows/build.sh). scripts/setup.sh installs
# what it needs.
# usage: dist.sh [BUILD_DIR]   (default: build/ in the source tree)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -G Ninja
fi
cmake --build "$build" --target plugins kestrune-host -j 2
# (Re)written by every configure: the version, the plug-ins and where things are.
if [ ! -f "$build/packaging/dist.env" ]; then
  echo "$build makes no packages: a build for a per-user install (KESTRUNE_INSTALL_VST_DIR absolute)?" >&2
  exit 1
fi
source "$build/packaging/dist.env"

dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist"

# Linux: the Debian package, with its dependencies worked out from the binaries.
rm -rf "$build/packaging/cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/packaging/cpack" > "$build/packaging/cpack.log" 2>&1 ||
  { cat "$build/packaging/cpack.log" >&2; exit 1; }
mv "$build"/packaging/cpack/kestrune-plugins_"$version"_*.deb "$dist/"

# Windows: the cross-build (quick when it is up to date), its plug-ins without
# debugging information into one folder with the README and the licences,
# zipped as they are (the portable download) and packed into the installer.
bash "$src/tests/windows/build.sh" "$src" "$windows_build_dir" "$artwork_dir" "$build_type" > "$build/packaging/windows-build.log" 2>&1 ||
  { cat "$build/packaging/windows-build.log" >&2; exit 1; }
portable=kestrune-plugins-$version-windows-x64
stage=$build/packaging/$portable
rm -rf "$stage"
mkdir -p "$stage"
for plugin in $plugins; do
  x86_64-w64-mingw32-strip --strip-debug -o "$stage/$plugin.dll" "$windows_build_dir/vst/$plugin.dll"
done
for bundle in ${vst3_bundles:-}; do
  inside=VST3/$bundle.vst3/Contents/x86_64-win
  mkdir -p "$stage/$inside"
  x86_64-w64-mingw32-strip --strip-debug -o "$stage/$inside/$bundle.vst3" "$windows_build_dir/vst3/$bundle.vst3/Contents/x86_64-win/$bundle.vst3"
done
if [ -n "${clap_plugins:-}" ]; then
  mkdir -p "$stage/CLAP"
  for plugin in $clap_plugins; do
    x86_64-w64-mingw32-strip --strip-debug -o "$stage/CLAP/$plugin.clap" "$windows_build_dir/clap/$plugin.clap"
  done
fi
for doc in $docs; do
  cp "$doc" "$stage/"
done
mv "$stage/LICENSE" "$stage/LICENSE.txt"
(cd "$build/packaging" && zip -q -r -X "$dist/$portable.zip" "$portable")

makensis -V2 -NOCD \
  -DPLUGINS_NSH="$build/packaging/plugins.nsh" \
  -DPLUGIN_DIR="$stage" \
  -DSOURCE_DIR="$src" \
  -DOUTFILE="$dist/kestrune-plugins-$version-setup.exe" \
  "$src/packaging/windows/installer.nsi"

ls -l "$dist"
