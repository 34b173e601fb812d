#!/usr/bin/env bash
# Prepares the builds for other targets (32-bit x86, aarch64, s390x, 64-bit
# Windows): installs Debian's cross compilers, qemu-user, the 32-bit x86 run
# time, MinGW-w64 and Wine, and unpacks each Linux target's own copies of the
# libraries that the tests compare against into one folder per target,
# build/sysroots/<arch> (or $QEUTIL_SYSROOTS/<arch>). For Windows, for which
# Debian packages only zlib of them, it builds GoogleTest, OpenSSL, nettle and
# liblzo2 from Debian's sources with the cross compiler into
# build/sysroots/windows.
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
               libc6-i386 lib32stdc++6 lib32gcc-s1
               g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev googletest dpkg-dev make perl)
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

# --- 64-bit Windows ----------------------------------------------------------------

mingw=x86_64-w64-mingw32
# Source packages of the test libraries that Debian has no Windows build of.
windows_sources=(openssl nettle lzo2)

# Fetches and unpacks Debian's source packages named after <dir> into <dir>,
# with apt's package lists for sources kept in a folder of their own, so that
# the machine's apt set-up stays as it is: the archives are the machine's own.
# The download methods run as root, which checks the archives' signatures the
# same way, because the sandbox user cannot run gpgv on every machine.
fetch_sources() {
  local dir=$1; shift
  local state=$dir/apt
  rm -rf "$state" && mkdir -p "$state/lists/partial" "$state/sources.list.d"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$state/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$state/sources.list"
  else
    : >"$state/sources.list"
  fi
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$state/sources.list"
             -o "Dir::Etc::SourceParts=$state/sources.list.d" -o "Dir::State::Lists=$state/lists"
             -o APT::Sandbox::User=root)
  "${apt[@]}" update
  (cd "$dir" && "${apt[@]}" source "$@" >/dev/null)
}

# Builds one autotools source tree for Windows into <prefix>.
build_autotools() {
  local tree=$1 prefix=$2; shift 2
  (cd "$tree" &&
    ./configure -q --host=$mingw CC=$mingw-gcc-posix --prefix="$prefix" --libdir="$prefix/lib" \
      --disable-shared --enable-static "$@" >/dev/null)
}

prepare_windows() {
  local dir=$sysroots/windows stamp jobs
  jobs=${QEUTIL_JOBS:-$(nproc)}
  # The stamp names what was built and how; a change of either rebuilds.
  stamp="${windows_sources[*]} googletest $(dpkg-query -W -f='${Version}' googletest) $mingw-posix recipe 1"
  [ -f "$dir/.built" ] && [ "$(cat "$dir/.built")" = "$stamp" ] && return 0
  local work status
  rm -rf "$dir" && mkdir -p "$dir"
  work=$(mktemp -d)
  chmod 755 "$work"
  # The steps stop at the first that fails, without a stamp, and the other
  # targets are still prepared; the Windows stage then fails on its own.
  set +e
  (
    set -e
    fetch_sources "$work" "${windows_sources[@]}"

    build_autotools "$work"/lzo2-*/ "$dir"
    make -s -C "$work"/lzo2-*/ -j "$jobs" install >/dev/null

    # Without the assembler files, which need m4, and without the public-key
    # half, which needs GMP; the unpacked tree's time stamps would otherwise ask
    # for autoheader.
    local nettle
    nettle=$(echo "$work"/nettle-*/)
    touch "$nettle"/aclocal.m4 "$nettle"/configure "$nettle"/config.h.in "$nettle"/stamp-h.in
    build_autotools "$nettle" "$dir" --disable-assembler --disable-public-key --disable-documentation \
      --disable-openssl --disable-gcov
    make -s -C "$nettle" -j "$jobs" libnettle.a nettle.pc >/dev/null 2>&1
    make -s -C "$nettle" install-headers install-static install-pkgconfig >/dev/null

    # libcrypto alone, with the digests and ciphers the tests compare against
    # and the legacy provider (DES, RC4) built in; the rest is left out to keep
    # the build short.
    (cd "$work"/openssl-*/ &&
      ./Configure mingw64 --cross-compile-prefix=$mingw- CC=gcc-posix --prefix="$dir" --libdir=lib \
        no-shared no-module no-tests no-asm no-threads no-engine no-dso no-sock no-ssl no-tls no-dtls \
        no-srp no-psk no-ocsp no-ts no-cms no-ct no-cmp no-comp no-ec no-dh no-dsa no-sm2 no-sm3 no-sm4 \
        no-aria no-bf no-camellia no-cast no-idea no-seed no-rc2 no-rc5 no-md4 no-mdc2 no-whirlpool \
        no-rmd160 no-blake2 no-siphash no-poly1305 no-chacha no-scrypt no-gost no-ui-console \
        no-autoload-config no-srtp no-sctp no-ocb no-siv no-rfc3779 >/dev/null &&
      make -s -j "$jobs" build_libs >/dev/null 2>&1 && make -s install_dev >/dev/null)

    # GoogleTest from Debian's googletest package, with this project's tool chain file.
    cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$dir" \
      -DBUILD_GMOCK=ON >/dev/null
    cmake --build "$work/googletest" -j "$jobs" >/dev/null
    cmake --install "$work/googletest" >/dev/null
  )
  status=$?
  set -e
  rm -rf "$work"
  if [ $status -ne 0 ]; then
    echo "windows: preparing the test libraries failed; the Windows build will not find them"
    return 0
  fi
  echo "$stamp" >"$dir/.built"
  echo "windows: built GoogleTest and ${windows_sources[*]} into $dir"
}

prepare_windows
