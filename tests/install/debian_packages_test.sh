#!/usr/bin/env bash
# Builds the Debian packages of the build with CPack, checks their fields and
# contents with dpkg-deb, then installs them with dpkg into a scratch root,
# builds and runs the consumer programs against that root and removes the
# packages again. Nothing is fetched and the machine's own package database
# is not touched.
#
# usage: debian_packages_test.sh BUILD_DIR SOURCE_DIR LIBDIR INCLUDEDIR VERSION
set -euo pipefail
build=$1
source=$2
libdir=$3
includedir=$4
version=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
major=${version%%.*}
arch=$(dpkg --print-architecture)
runtime_name=libqeutil$major
dev_name=libqeutil-dev
tools_name=qeutil-tools

fail() {
  echo "FAIL: $*"
  status=1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
runtime=$work/packages/${runtime_name}_${version}_${arch}.deb
dev=$work/packages/${dev_name}_${version}_${arch}.deb
tools=$work/packages/${tools_name}_${version}_${arch}.deb
for deb in "$runtime" "$dev" "$tools"; do
  [ -f "$deb" ] || { echo "FAIL: cpack made no $(basename "$deb"): $(ls "$work/packages")"; exit 1; }
done

# --- control fields -------------------------------------------------------------

expect_field() {
  local deb=$1 field=$2 pattern=$3 value
  value=$(dpkg-deb -f "$deb" "$field")
  [[ "$value" =~ ^$pattern$ ]] || fail "$(basename "$deb"): $field is '$value', expected /$pattern/"
}

expect_field "$runtime" Package "$runtime_name"
expect_field "$runtime" Version "${version//./\\.}"
expect_field "$runtime" Architecture "$arch"
expect_field "$runtime" Section libs
# What dpkg-shlibdeps finds in the library: the C library and nothing else.
expect_field "$runtime" Depends 'libc6 \(>= [0-9.]+\)'
expect_field "$dev" Package "$dev_name"
expect_field "$dev" Version "${version//./\\.}"
expect_field "$dev" Architecture "$arch"
expect_field "$dev" Section libdevel
expect_field "$dev" Depends "$runtime_name \\(= ${version//./\\.}\\)"
expect_field "$tools" Package "$tools_name"
expect_field "$tools" Section utils
# The tool needs the C and C++ run-time libraries, found by dpkg-shlibdeps, and
# this library in this version or a later one of the same ABI.
expect_field "$tools" Depends "(.+, )?$runtime_name \\(>= ${version//./\\.}\\)(, .+)?"
dpkg-deb -f "$tools" Depends | grep -q 'libc6 (>= ' || fail "qeutil-tools does not depend on libc6"

# Packages built against this one depend on this version or a later one.
dpkg-deb -e "$runtime" "$work/runtime.control"
shlibs=$(cat "$work/runtime.control/shlibs" 2>/dev/null || true)
[ "$shlibs" = "libqeutil $major $runtime_name (>= $version)" ] || fail "shlibs file is '$shlibs'"

# --- contents ---------------------------------------------------------------------

# Files and links of a package, one a line, links as "name -> target"; the
# export file of the build's configuration stands as qeutilTargets-CONFIG.cmake.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's/qeutilTargets-[a-z]*\.cmake$/qeutilTargets-CONFIG.cmake/' | sort
}

expected_runtime=$(sort <<EOF
./usr/$libdir/libqeutil.so.$major -> libqeutil.so.$version
./usr/$libdir/libqeutil.so.$version
./usr/share/doc/$runtime_name/copyright
EOF
)
expected_dev=$( {
  (cd "$source/include/qeutil" && find . \( -name '*.h' -o -name '*.hpp' \)) | sed "s|^\\./|./usr/$includedir/qeutil/|"
  cat <<EOF
./usr/$libdir/libqeutil.a
./usr/$libdir/libqeutil.so -> libqeutil.so.$major
./usr/$libdir/pkgconfig/qeutil.pc
./usr/$libdir/cmake/qeutil/qeutilConfig.cmake
./usr/$libdir/cmake/qeutil/qeutilConfigVersion.cmake
./usr/$libdir/cmake/qeutil/qeutilTargets.cmake
./usr/$libdir/cmake/qeutil/qeutilTargets-CONFIG.cmake
./usr/share/doc/$dev_name/copyright
EOF
} | sort)
expect_contents() {
  local deb=$1 expected=$2 actual
  actual=$(contents "$deb")
  [ "$actual" = "$expected" ] ||
    fail "$(basename "$deb") contents differ (< expected, > packaged):
$(diff <(echo "$expected") <(echo "$actual") || true)"
}
expect_contents "$runtime" "$expected_runtime"
expect_contents "$dev" "$expected_dev"
expect_contents "$tools" "$(printf '%s\n' ./usr/bin/qeutil "./usr/share/doc/$tools_name/copyright")"

# The shipped library is stripped, keeps its dynamic symbols and names its SONAME.
dpkg-deb -x "$runtime" "$work/runtime.files"
shipped=$work/runtime.files/usr/$libdir/libqeutil.so.$version
readelf -S "$shipped" | grep -q '\.debug_info' && fail "the packaged library keeps its debug information"
readelf -d "$shipped" | grep -q "Library soname: \[libqeutil.so.$major\]" || fail "the packaged library has another SONAME"

# --- install into a scratch root ----------------------------------------------------

# An empty package database that knows only the system packages that ours
# depend on, taken from this machine, so that those dependencies are met and
# nothing else.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/bin"
touch "$admin/available" "$admin/status"
system_packages=$(for deb in "$runtime" "$dev" "$tools"; do dpkg-deb -f "$deb" Depends; done |
  tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -v -x -e "$runtime_name" -e "$dev_name" -e "$tools_name" | sort -u)
for name in $system_packages; do
  dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\nPriority: ${Priority}\nSection: ${Section}\nMaintainer: ${Maintainer}\nArchitecture: ${Architecture}\nMulti-Arch: ${Multi-Arch}\nVersion: ${Version}\nDescription: ${binary:Summary}\n\n' \
    "$name:$arch" >>"$admin/status" || fail "the system package $name is not installed here"
  touch "$admin/info/$name:$arch.list"
done
# The maintainer scripts run outside the scratch root (a chroot would need a
# shell inside it); the ldconfig they call is this stand-in, which only notes
# the call, so the machine's linker cache is left alone.
printf '#!/bin/sh\necho ldconfig >>"%s"\n' "$work/ldconfig.calls" >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"

scratch_dpkg() {
  PATH="$work/bin:$PATH" dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-not-root "$@" \
    >>"$work/dpkg.log" 2>&1
}
package_status() {
  dpkg-query --admindir="$admin" -W -f='${Status}' "$1" 2>/dev/null || true
}

# Neither the development package nor the tool can be configured without the
# runtime package.
for deb in "$dev" "$tools"; do
  name=$(dpkg-deb -f "$deb" Package)
  if scratch_dpkg -i "$deb"; then
    fail "$name installs without $runtime_name"
  fi
  scratch_dpkg --purge "$name" || fail "purging the unconfigured $name: $(cat "$work/dpkg.log")"
done

if scratch_dpkg -i "$runtime" "$dev" "$tools"; then
  for name in "$runtime_name" "$dev_name" "$tools_name"; do
    [ "$(package_status "$name")" = "install ok installed" ] || fail "$name is '$(package_status "$name")'"
  done
  [ "$(wc -l <"$work/ldconfig.calls" 2>/dev/null || echo 0)" -ge 1 ] || fail "installing did not run ldconfig"
  bash "$here/consume.sh" "$root" /usr "$libdir" "$version" || status=1
  tool_version=$(LD_LIBRARY_PATH="$root/usr/$libdir" "$root/usr/bin/qeutil" --version 2>&1 | head -n 1) || true
  [ "$tool_version" = "qeutil $version" ] || fail "the packaged tool reports '$tool_version'"

  if scratch_dpkg -r "$runtime_name"; then
    fail "$runtime_name can be removed while other packages depend on it"
  fi
  if ! scratch_dpkg -r "$dev_name" "$tools_name" || ! scratch_dpkg -r "$runtime_name"; then
    fail "removing the packages: $(cat "$work/dpkg.log")"
  fi
  left=$(find "$root/usr" -name '*qeutil*' 2>/dev/null || true)
  [ -z "$left" ] || fail "files left after removal: $left"
else
  fail "installing the packages: $(cat "$work/dpkg.log")"
fi

[ "$status" -eq 0 ] && echo "packages $(cd "$work/packages" && echo ./*.deb) checked"
exit $status
