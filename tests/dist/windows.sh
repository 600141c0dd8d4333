#!/usr/bin/env bash
# The Windows installer and zip as a user gets them, under Wine in the Windows
# tests' prefix: a silent install into the default VST 2 folder (the VST 3
# bundles into Common Files\VST3), a silent
# reinstall into a folder of the user's choosing (/D=), then the silent
# uninstall that Windows' list of installed programs runs. Checks the files,
# that kestrune-host.exe loads every installed plug-in, the uninstall entry,
# and that the uninstall leaves the prefix as it found it.
# usage: windows.sh DIST_DIR VERSION WINDOWS_BUILD_DIR PLUGIN...
# (KESTRUNE_VST3_BUNDLES names the VST 3 bundles.)
set -uo pipefail
dist=$(cd "$1" && pwd)
version=$2
windows_build=$(cd "$3" && pwd)
shift 3
plugins=("$@")

export WINEPREFIX=$windows_build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
setup=$dist/kestrune-plugins-$version-setup.exe
zip=$dist/kestrune-plugins-$version-windows-x64.zip
host=$windows_build/bin/kestrune-host.exe
for file in "$setup" "$zip" "$host"; do
  if [ ! -f "$file" ]; then
    echo "missing $file (scripts/dist.sh makes it)" >&2
    exit 1
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-windows-dist.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

drive_c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kestrune-plugins'
default_folder='C:\Program Files\Common Files\VST2'
chosen_folder='C:\VST Plug-ins'
vst3_folder='C:\Program Files\Common Files\VST3'
bundles=(${KESTRUNE_VST3_BUNDLES:-})
clap_folder='C:\Program Files\Common Files\CLAP'
claps=(${KESTRUNE_CLAP_PLUGINS:-})
docs_folder='C:\Program Files\kestrune'

# Each Wine start costs a second or more: read the uninstall entry once after
# each step (read_entry), and convert paths here.
read_entry() { wine reg query "$key" 2> /dev/null | tr -d '\r' > "$scratch/entry.txt"; }
entry_exists() { grep -q 'REG_' "$scratch/entry.txt"; }
# A value of the uninstall entry as last read, or nothing.
entry() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" "$scratch/entry.txt"; }
# A path on C: as this machine sees it.
unix_path() {
  local rest=${1#C:\\}
  echo "$drive_c/${rest//\\//}"
}
files_of_prefix() { (cd "$drive_c" && find . | sort); }
# What Windows runs for a silent uninstall from its list of programs.
silent_uninstall() {
  local command exe
  command=$(entry QuietUninstallString)
  exe=${command#\"}
  exe=${exe%%\"*}
  wine "$exe" ${command##*\" }
  wineserver -w
}

# Wine shows the machine's / as drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }
scratch_w=$(windows_path "$scratch")
host_w=$(windows_path "$host")
setup_w=$(windows_path "$setup")
wineserver -w
read_entry
if entry_exists; then
  echo "note: an earlier run left the plug-ins installed; uninstalling them first"
  silent_uninstall
  wineboot -r
  wineserver -w
fi

# The zip: one folder with the six plug-ins, the README and the licences.
portable=kestrune-plugins-$version-windows-x64
{
  echo "$portable/"
  for plugin in "${plugins[@]}"; do echo "$portable/$plugin.dll"; done
  if [ ${#bundles[@]} -gt 0 ]; then
    echo "$portable/VST3/"
    for bundle in "${bundles[@]}"; do
      for inside in / /Contents/ /Contents/x86_64-win/ "/Contents/x86_64-win/$bundle.vst3"; do
        echo "$portable/VST3/$bundle.vst3$inside"
      done
    done
    echo "$portable/travesty-LICENSE.txt"
  fi
  if [ ${#claps[@]} -gt 0 ]; then
    echo "$portable/CLAP/"
    for plugin in "${claps[@]}"; do echo "$portable/CLAP/$plugin.clap"; done
    echo "$portable/CLAP-LICENSE.txt"
  fi
  for doc in README.md LICENSE.txt LiberationSans-LICENSE.txt; do echo "$portable/$doc"; done
} | sort > "$scratch/zip-expected.txt"
unzip -Z1 "$zip" | sort > "$scratch/zip-listed.txt"
check "the zip holds the plug-ins, the README and the licences" diff -u "$scratch/zip-expected.txt" "$scratch/zip-listed.txt"
unzip -q "$zip" -d "$scratch"

# installed_in FOLDER: every plug-in there, the same file as in the zip, and
# kestrune-host.exe loads each from there (one batch, one Wine start).
installed_in() {
  local folder=$1 plugin unix
  unix=$(unix_path "$folder")
  printf '@echo off\r\n' > "$scratch/info.cmd"
  for plugin in "${plugins[@]}"; do
    check "$folder\\$plugin.dll installed, the same as in the zip" cmp -s "$unix/$plugin.dll" "$scratch/$portable/$plugin.dll"
    printf '"%s" info "%s\\%s.dll" > "%s\\info-%s.txt" 2>&1\r\necho %s %%ERRORLEVEL%% >> "%s\\info-status.txt"\r\n' \
      "$host_w" "$folder" "$plugin" "$scratch_w" "$plugin" "$plugin" "$scratch_w" >> "$scratch/info.cmd"
  done
  for bundle in "${bundles[@]}"; do
    check "$vst3_folder\\$bundle.vst3 installed, the same as in the zip" \
      cmp -s "$(unix_path "$vst3_folder")/$bundle.vst3/Contents/x86_64-win/$bundle.vst3" \
      "$scratch/$portable/VST3/$bundle.vst3/Contents/x86_64-win/$bundle.vst3"
    printf '"%s" info "%s\\%s.vst3" > "%s\\info-%s.txt" 2>&1\r\necho %s %%ERRORLEVEL%% >> "%s\\info-status.txt"\r\n' \
      "$host_w" "$vst3_folder" "$bundle" "$scratch_w" "$bundle.vst3" "$bundle.vst3" "$scratch_w" >> "$scratch/info.cmd"
  done
  for plugin in "${claps[@]}"; do
    check "$clap_folder\\$plugin.clap installed, the same as in the zip" \
      cmp -s "$(unix_path "$clap_folder")/$plugin.clap" "$scratch/$portable/CLAP/$plugin.clap"
  done
  rm -f "$scratch/info-status.txt"
  wine cmd /c "$scratch_w\\info.cmd"
  for plugin in "${plugins[@]}" $(printf '%s.vst3 ' "${bundles[@]}"); do
    if tr -d '\r' < "$scratch/info-status.txt" 2> /dev/null | grep -qx "$plugin 0 *" &&
       grep -qE '^vendor: +kestrune' "$scratch/info-$plugin.txt"; then
      ok "kestrune-host.exe info $plugin ($folder)"
    else
      fail "kestrune-host.exe info $plugin ($folder):"
      head -5 "$scratch/info-$plugin.txt" 2> /dev/null
    fi
  done
}

before=$scratch/prefix-before.txt
files_of_prefix > "$before"

# A silent install into the default folder.
# (wine returns when the installer has finished. Waiting for the Wine server
# to stop, as after the uninstaller, which hands over to a copy of itself,
# would cost seconds each time.)
if wine "$setup" /S; then ok "silent install"; else fail "silent install"; fi
installed_in "$default_folder"
read_entry
for doc in README.md LICENSE.txt LiberationSans-LICENSE.txt travesty-LICENSE.txt ${claps:+CLAP-LICENSE.txt}; do
  check "$docs_folder\\$doc installed" test -f "$(unix_path "$docs_folder")/$doc"
done
check "kestrune-host.exe --version prints $version" \
  test "$(wine "$host" --version | tr -d '\r')" = "kestrune-host $version"
check "uninstall entry exists" entry_exists
check "uninstall entry names the product" test "$(entry DisplayName)" = "kestrune plug-ins"
check "uninstall entry has the version $version" test "$(entry DisplayVersion)" = "$version"
check "uninstall entry names the publisher" test "$(entry Publisher)" = kestrune
uninstaller=$(entry UninstallString)
uninstaller=${uninstaller#\"}
uninstaller=${uninstaller%\"}
check "uninstall entry's uninstaller exists ($uninstaller)" test -f "$(unix_path "$uninstaller")"
check "uninstall entry has the silent uninstall" test "$(entry QuietUninstallString)" = "\"$uninstaller\" /S"

# A silent reinstall into the user's choice of folder moves the plug-ins
# there. (/D= takes the rest of the command line unquoted, as a user types it
# at a prompt; cmd passes it on so.)
wine cmd /c "$setup_w /S /D=$chosen_folder"
installed_in "$chosen_folder"
read_entry
check "the plug-ins left the default folder, which was left empty and removed" \
  test ! -e "$(unix_path "$default_folder")"
check "uninstall entry knows the new folder" test "$(entry VST2Folder)" = "$chosen_folder"

# The silent uninstall, as Windows runs it.
if entry_exists; then
  silent_uninstall
  read_entry
  check "silent uninstall removes the uninstall entry" bash -c '! grep -q REG_ "$1"' _ "$scratch/entry.txt"
  check "silent uninstall removes the plug-ins and their folder" test ! -e "$(unix_path "$chosen_folder")"
  check "silent uninstall removes $docs_folder" test ! -e "$(unix_path "$docs_folder")"
  for bundle in "${bundles[@]}"; do
    check "silent uninstall removes $bundle.vst3" test ! -e "$(unix_path "$vst3_folder")/$bundle.vst3"
  done
  for plugin in "${claps[@]}"; do
    check "silent uninstall removes $plugin.clap" test ! -e "$(unix_path "$clap_folder")/$plugin.clap"
  done
  # Only the uninstaller's own running copy is left, in the temporary folder,
  # and it goes at the next restart.
  files_of_prefix > "$scratch/prefix-after.txt"
  left=$(comm -13 "$before" "$scratch/prefix-after.txt" | grep -v '^\./users/[^/]*/Temp/')
  check "silent uninstall leaves no file outside the temporary folder${left:+ (left: $(echo $left))}" test -z "$left"
  wineboot -r
  wineserver -w
  files_of_prefix > "$scratch/prefix-restarted.txt"
  check "after a restart the prefix holds exactly the files it held before the install" \
    diff -u "$before" "$scratch/prefix-restarted.txt"
else
  fail "no uninstall entry to uninstall with"
fi

verdict
