#!/usr/bin/env bash
# Makes (or finds in the cache) the emulated i386 machine the 32-bit build runs in:
# Debian's i386 kernel and a root file system, packed as an initramfs, holding 32-bit
# Wine (every :i386 package that installing wine32:i386 brings, unpacked, never
# installed on this machine) and a static busybox for /init.
#
#   cmake/i386-root.sh            prints the cache folder holding vmlinuz and root.cpio.gz
#
# The cache lives outside the checkout (${XDG_CACHE_HOME:-~/.cache}/lambda10/i386) and
# is keyed by the package versions and this script, so every clone and every CI run on
# the machine shares one root; it is built in a temporary folder and renamed into place,
# so an interrupted build never leaves a half root behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_top=${LAMBDA10_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lambda10}/i386
say() { echo "i386-root: $*" >&2; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Package lists for i386 (downloading only: nothing i386 is ever installed here).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture to apt's package lists (for downloads only)"
  $SUDO dpkg --add-architecture i386
fi
if ! apt-cache show wine32:i386 >/dev/null 2>&1; then
  say "apt-get update (i386 package lists)"
  $SUDO apt-get update -qq
fi

# The closure: what apt would install for wine32:i386 and busybox-static:i386, taken
# from a simulated install, only the :i386 packages (the architecture-independent ones
# are on this machine already or added below by name). Resolving takes a minute on a
# busy machine, so the answer is kept until apt's package lists change.
mkdir -p "$cache_top"
lists_key=$( (stat -c '%n %s %Y' /var/lib/apt/lists/*Packages* 2>/dev/null; sed -n '/^# ---- packages/,/^# ---- end packages/p' "$0") |
  sha256sum | cut -c1-16)
packages_file=$cache_top/packages-$lists_key.txt
if [ -s "$packages_file" ]; then
  packages=$(cat "$packages_file")
else
# ---- packages
  closure=$(apt-get -s -o APT::Install-Recommends=0 install wine32:i386 busybox-static:i386 2>/dev/null |
    awk '/^Inst / && $2 ~ /:i386$/ { v=$3; if (v ~ /^\[/) v=$4; gsub(/[()]/, "", v); print $2 "=" v }' | sort)
  if [ -z "$closure" ]; then
    say "apt cannot resolve wine32:i386 (apt-get -s install wine32:i386 busybox-static:i386 fails)"
    exit 1
  fi
  kernel_pkg=$(apt-cache depends linux-image-686:i386 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  [ -n "$kernel_pkg" ] || { say "no linux-image-686:i386 in apt's lists"; exit 1; }
  kernel_pkg=${kernel_pkg%:i386}:i386
  # Wine's 32-bit zlib1.dll comes from the mingw-w64 zlib; the dialogs want Wine's fonts.
  extra=$(apt-cache policy libz-mingw-w64 fonts-wine "$kernel_pkg" |
    awk '/^[^ ].*:$/ { p=$1; sub(/:$/, "", p) } /Candidate:/ { print p "=" $2 }')
# ---- end packages
  packages=$(printf '%s\n%s\n' "$closure" "$extra" | sed '/^$/d' | sort)
  rm -f "$cache_top"/packages-*.txt
  printf '%s\n' "$packages" >"$packages_file.tmp" && mv "$packages_file.tmp" "$packages_file"
fi
# The root depends on the packages and on how it is put together (below the marker).
key=$( (printf '%s\n' "$packages"; sed -n '/^# ---- root/,$p' "$0") | sha256sum | cut -c1-16)
dir=$cache_top/$key
if [ -f "$dir/root.cpio.gz" ] && [ -f "$dir/vmlinuz" ]; then
  echo "$dir"
  exit 0
fi

# ---- root: everything from here on shapes the root, and is part of its key.
exec 8>"$cache_top/lock"
if ! flock -w 1800 8; then
  say "another build of the root held the lock for 30 minutes"; exit 1
fi
if [ -f "$dir/root.cpio.gz" ] && [ -f "$dir/vmlinuz" ]; then
  echo "$dir"; exit 0
fi
# Older roots of this cache are replaced by this one.
find "$cache_top" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +
work=$(mktemp -d "$cache_top/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "building the i386 root $key in $work ($(wc -l <<<"$packages") packages)"

mkdir -p "$work/debs" "$work/root" "$work/kernel"
(cd "$work/debs" && xargs -r apt-get download -q=2 <<<"$packages") || {
  say "apt-get download failed"; exit 1; }
for deb in "$work"/debs/*.deb; do
  case $(basename "$deb") in
    linux-image-*) dpkg-deb -x "$deb" "$work/kernel" ;;
    *) dpkg-deb -x "$deb" "$work/root" ;;
  esac
done
cp "$work"/kernel/boot/vmlinuz-* "$work/vmlinuz"
r=$work/root

# What the packages' post-install steps would have done: Wine's own zlib1.dll is the
# mingw-w64 one with the builtin marker at offset 64 (without it user32.dll does not load).
zdst=$r/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
cp "$r/usr/i686-w64-mingw32/lib/zlib1.dll" "$zdst"
printf 'Wine builtin DLL\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' | dd of="$zdst" bs=1 seek=64 conv=notrunc status=none
# The fonts-wine package links its fonts from /usr/share/wine/fonts.
mkdir -p "$r/usr/share/wine/fonts"
for f in "$r"/usr/share/fonts/truetype/wine/* "$r"/usr/share/fonts/wine/*; do
  [ -f "$f" ] && cp -f "$f" "$r/usr/share/wine/fonts/" || true
done
# Nothing in the machine needs the documentation or the 64-bit mingw files.
rm -rf "$r/usr/share/doc" "$r/usr/share/man" "$r/usr/share/locale" "$r/usr/share/info"

# A minimal system around it: busybox applets in /bb, the mount points, a root user.
mkdir -p "$r/bb" "$r/proc" "$r/sys" "$r/dev" "$r/tmp" "$r/root" "$r/etc" "$r/run"
bb=$r/bin/busybox
[ -x "$bb" ] || { say "busybox-static did not provide /bin/busybox"; exit 1; }
for applet in sh ash mount umount mkdir cat echo ls rm cp mv ln sleep timeout date stty \
              poweroff sync dmesg grep sed awk head tail wc tr printf env kill ps chmod \
              true false test basename dirname uname find sort cut tee mdev seq xargs; do
  ln -sf /bin/busybox "$r/bb/$applet"
done
[ -e "$r/bin/sh" ] || ln -sf busybox "$r/bin/sh"
echo 'root:x:0:0:root:/root:/bin/sh' >"$r/etc/passwd"
echo 'root:x:0:' >"$r/etc/group"
echo 'hosts: files' >"$r/etc/nsswitch.conf"
echo '127.0.0.1 localhost' >"$r/etc/hosts"

say "packing the root (cpio, gzip -1)"
(cd "$r" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet --owner=0:0) |
  gzip -1 >"$work/root.cpio.gz"
mkdir -p "$work/final"
mv "$work/root.cpio.gz" "$work/vmlinuz" "$work/final/"
printf '%s\n' "$packages" >"$work/final/packages.txt"
rm -rf "$dir"
mv "$work/final" "$dir"
say "ready: $dir ($(du -sh "$dir/root.cpio.gz" | cut -f1))"
echo "$dir"
