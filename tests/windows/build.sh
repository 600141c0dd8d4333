#!/usr/bin/env bash
# Cross-builds the plug-ins, the command-line host and the Windows test
# programs into BUILD_DIR, and prepares a Wine prefix there (once: it is slow).
# ARTWORK_DIR holds the editors' BMPs drawn by the native build (one folder
# per plug-in); the cross build takes them as they are.
# usage: build.sh SOURCE_DIR BUILD_DIR ARTWORK_DIR [BUILD_TYPE]
set -euo pipefail
src=$1
dir=$2
artwork=$3
type=${4:-RelWithDebInfo}

cmake -S "$src" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="$type" \
  -DKESTRUNE_ARTWORK_DIR="$artwork" \
  -DKESTRUNE_TESTS=OFF
cmake --build "$dir" -j 2

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init
fi
wineserver --wait
