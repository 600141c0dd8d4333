#!/usr/bin/env bash
# The Debian package as a user gets it: dpkg -i, every file where it belongs,
# kestrune-host and Ardour's own scan finding the plug-ins where Ardour looks
# by default, then dpkg -r leaving nothing behind (deb_checks.sh).
#
# dpkg runs for real, against this machine's package database and libraries,
# but on a throw-away copy-on-write view of the machine: an overlay of / in a
# private mount namespace, entered with chroot. Nothing written there reaches
# the machine, so no other test ever sees the plug-ins in /usr/lib/vst. What
# the overlay caught is checked too: after dpkg -r only dpkg's own records
# (and the check's scratch folder) may remain.
#
# usage: deb.sh DEB_FILE VERSION SOURCE_DIR PLUGIN...   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: deb.sh DEB_FILE VERSION SOURCE_DIR PLUGIN..."

if [ "${1:-}" != --inside ]; then
  deb=${1:?$usage}
  if [ ! -f "$deb" ]; then
    echo "no package $deb (scripts/dist.sh makes it)" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "deb.sh needs root: it mounts a throw-away view of the machine in a private mount namespace" >&2
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-deb.XXXXXX")
  # Only an empty folder is left here: the mounts live and die with the namespace.
  trap 'rmdir "$work"' EXIT
  unshare --mount --propagation private bash "$0" --inside "$work" "$@"
  exit
fi

# In the private mount namespace.
work=$2
deb=$3
version=$4
src=$5
shift 5
plugins=("$@")

# The overlay's upper layer on a tmpfs of its own, so that it works whatever
# file system holds the temporary folder.
mount -t tmpfs kestrune-deb "$work"
mkdir "$work/upper" "$work/overlay-work" "$work/root"
mount -t overlay kestrune-deb -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
mount -t proc proc "$work/root/proc"
mount --rbind /dev "$work/root/dev"
mount --rbind /sys "$work/root/sys"

scratch=/tmp/kestrune-deb-check
mkdir -p "$work/root$scratch"
cp "$deb" "$work/root$scratch/kestrune-plugins.deb"
cp "$here/deb_checks.sh" "$here/checks.sh" "$here/ardour_scan.lua" "$work/root$scratch/"
{
  echo /usr/bin/kestrune-host
  for plugin in "${plugins[@]}"; do echo "/usr/lib/vst/$plugin.so"; done
  for bundle in ${KESTRUNE_LV2_BUNDLES:-}; do
    for file in "$bundle.so" manifest.ttl "$bundle.ttl"; do echo "/usr/lib/lv2/kestrune-$bundle.lv2/$file"; done
  done
  for bundle in ${KESTRUNE_VST3_BUNDLES:-}; do echo "/usr/lib/vst3/$bundle.vst3/Contents/x86_64-linux/$bundle.so"; done
  [ -n "${KESTRUNE_VST3_BUNDLES:-}" ] && echo /usr/share/doc/kestrune/travesty-LICENSE.txt
  for plugin in ${KESTRUNE_CLAP_PLUGINS:-}; do echo "/usr/lib/clap/$plugin.clap"; done
  [ -n "${KESTRUNE_CLAP_PLUGINS:-}" ] && echo /usr/share/doc/kestrune/CLAP-LICENSE.txt
  for doc in README.md LICENSE LiberationSans-LICENSE.txt; do echo "/usr/share/doc/kestrune/$doc"; done
  for picture in "$src"/docs/*.png; do echo "/usr/share/doc/kestrune/$(basename "$picture")"; done
} | sort > "$work/root$scratch/expected-files.txt"

status=0
chroot "$work/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=$scratch/home LANG=C.UTF-8 \
  KESTRUNE_LV2_BUNDLES="${KESTRUNE_LV2_BUNDLES:-}" KESTRUNE_VST3_BUNDLES="${KESTRUNE_VST3_BUNDLES:-}" bash "$scratch/deb_checks.sh" "$scratch" "$version" "${plugins[@]}" || status=$?

# What is left of the install on the machine's view: only dpkg's own records,
# its log, the library cache that its ldconfig call rewrites, and the scratch
# folder. A file deleted from the machine would show up here too (as a whiteout).
leftovers=$(cd "$work/upper" && find . -mindepth 1 -not -type d \
  -not -path './var/lib/dpkg/*' -not -path './var/log/dpkg.log' -not -path './var/log/apt/*' \
  -not -path './etc/ld.so.cache' -not -path './var/cache/ldconfig/*' -not -path ".$scratch/*" | sort)
if [ -n "$leftovers" ]; then
  echo "FAIL  files left on the machine's view after dpkg -r:" >&2
  echo "$leftovers" >&2
  status=1
else
  echo "ok    nothing of the package left on the machine's view after dpkg -r"
fi
exit $status
