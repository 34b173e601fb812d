#!/usr/bin/env bash
# Prepares the builds for other processors (32-bit x86, aarch64, s390x):
# installs Debian's cross compilers, qemu-user and the 32-bit x86 run time,
# and unpacks each target's own copies of the libraries that the tests compare
# against into one folder per target, build/sysroots/<arch> (or
# $QEUTIL_SYSROOTS/<arch>).
#
# The targets' packages are unpacked there rather than installed beside the
# host's through dpkg: Debian lets packages of one name from several
# architectures share a system only at one version, the security suite carries
# some of them for some architectures only (none for s390x), and matching the
# versions would up- or downgrade the host's own libc, zlib and OpenSSL. This
# way no host package changes its version. The emulated targets get their own
# C library and C++ run time too, so that under qemu the loader and every
# library come from one build of the target's distribution.
#
# Needs root for apt only while packages or package lists are missing; it
# does only what is missing, so the test command runs it every time.
set -euo pipefail
cd "$(dirname "$0")/.."
sysroots=${QEUTIL_SYSROOTS:-$PWD/build/sysroots}
export DEBIAN_FRONTEND=noninteractive

host_packages=(g++-i686-linux-gnu g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
               libc6-i386 lib32stdc++6 lib32gcc-s1)
oracles=(zlib1g zlib1g-dev libssl3 libssl-dev libnettle8 nettle-dev liblzo2-2 liblzo2-dev libgtest-dev)
run_time=(libc6 libgcc-s1 libstdc++6)
targets=(i386 arm64 s390x)

# The 32-bit x86 run time is built from the same sources as the host's own C
# and C++ libraries and requires exactly their version. Asked for by name, apt
# would take the security suite's newer build and upgrade the host's libc6 (and
# libc-bin, libc6-dev, ...) along with it; asked for at the host's version, it
# leaves them as they are. Where that version is no longer in the archive, the
# newer one is taken after all.
host_partner() {
  case $1 in
    libc6-i386) echo "libc6:$(dpkg --print-architecture)" ;;
    lib32stdc++6) echo "libstdc++6:$(dpkg --print-architecture)" ;;
    lib32gcc-s1) echo "libgcc-s1:$(dpkg --print-architecture)" ;;
  esac
}
at_host_version() {
  local p=$1 partner version
  partner=$(host_partner "$p")
  if [ -n "$partner" ] && version=$(dpkg-query -W -f='${Version}' "$partner" 2>/dev/null) &&
    [ -n "$(apt-cache show "$p=$version" 2>/dev/null)" ]; then
    echo "$p=$version"
  else
    echo "$p"
  fi
}

missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
new_architectures=()
for arch in "${targets[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || new_architectures+=("$arch")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#new_architectures[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "the other targets need packages and package lists that are not there yet:"
    [ ${#missing[@]} -gt 0 ] && echo "  sudo apt-get install ${missing[*]}"
    for arch in "${new_architectures[@]}"; do echo "  sudo dpkg --add-architecture $arch"; done
    echo "  sudo apt-get update"
    echo "or run $0 as root; then run the tests again."
    exit 1
  fi
  # Makes the targets' package lists known to apt; nothing of theirs is installed.
  for arch in "${new_architectures[@]}"; do dpkg --add-architecture "$arch"; done
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing the packages the other targets need: ${missing[*]}"
    requests=()
    for p in "${missing[@]}"; do requests+=("$(at_host_version "$p")"); done
    apt-get install -y -qq --no-install-recommends "${requests[@]}" >/dev/null
  fi
fi

# Absolute links in the unpacked tree point into the host's file system; they
# are made to point into the tree instead.
reroot_links() {
  local dir=$1 link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$dir$target" "$link"
  done < <(find "$dir" -type l -lname '/*' -print0)
}

unpack_target() {
  local arch=$1; shift
  local dir=$sysroots/$arch stamp
  stamp="$*"
  [ -f "$dir/.unpacked" ] && [ "$(cat "$dir/.unpacked")" = "$stamp" ] && return 0
  local debs
  debs=$(mktemp -d)
  # apt's download user must be able to write there.
  chmod 777 "$debs"
  (cd "$debs" && apt-get download -qq "${@/%/:$arch}")
  rm -rf "$dir" && mkdir -p "$dir"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
  rm -rf "$debs"
  reroot_links "$dir"
  echo "$stamp" >"$dir/.unpacked"
  echo "$arch: unpacked $# packages into $dir"
}

# 32-bit x86 runs on the host's kernel with the host's 32-bit C library.
unpack_target i386 "${oracles[@]}"
unpack_target arm64 "${oracles[@]}" "${run_time[@]}"
unpack_target s390x "${oracles[@]}" "${run_time[@]}"
