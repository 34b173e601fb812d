#!/usr/bin/env bash
# Builds the programs in consumer/ against an installed copy of the library,
# as a user would, and runs them: with pkg-config on plain compiler lines
# (shared, and fully static, which needs Libs.private), and with CMake's
# find_package (shared and static, from C and C++); the C++ interface from a
# C++20 program both ways, through qeutil::cxx and qeutil::cxx_static.
#
# usage: consume.sh ROOT PREFIX LIBDIR VERSION
#   ROOT     the directory that stands for / (empty for the real root; a scratch
#            root into which the packages were unpacked)
#   PREFIX   the installation prefix that the installed files name (/usr for
#            the packages)
#   LIBDIR   the library directory below PREFIX (lib, lib/x86_64-linux-gnu)
#   VERSION  the version that the library, pkg-config and CMake must all report
# CC, CXX and CMAKE pick the tools (cc, c++, cmake by default), CFLAGS and
# CXXFLAGS add flags (-m32 for a 32-bit build, say) to every compilation.
set -euo pipefail
root=$1
prefix=$2
libdir=$3
version=$4
cc=${CC:-cc}
cxx=${CXX:-c++}
cmake=${CMAKE:-cmake}
read -r -a cflags <<<"${CFLAGS:-}"
read -r -a cxxflags <<<"${CXXFLAGS:-}"
sources=$(cd "$(dirname "$0")/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

# Runs a consumer program; it must print the version and "ok".
run_consumer() {
  local program=$1 output
  if ! output=$("$@" 2>&1); then
    fail "$program exited with an error: $output"
  elif [ "$output" != "$(printf 'qeutil %s\nok' "$version")" ]; then
    fail "$program printed: $output"
  else
    echo "ran $(basename "$program")"
  fi
}

# --- pkg-config ---------------------------------------------------------------
# Only the installed file is visible; for a scratch root, pkg-config puts the
# root in front of every path that the file names.
export PKG_CONFIG_LIBDIR="$root$prefix/$libdir/pkgconfig"
export PKG_CONFIG_PATH=
if [ -n "$root" ]; then export PKG_CONFIG_SYSROOT_DIR="$root"; fi

pc_version=$(pkg-config --modversion qeutil) || fail "pkg-config does not find qeutil in $PKG_CONFIG_LIBDIR"
[ "${pc_version:-}" = "$version" ] || fail "pkg-config reports version '${pc_version:-}', expected $version"
pc_libdir=$(pkg-config --variable=libdir qeutil)
[ "$pc_libdir" = "$root$prefix/$libdir" ] || fail "pkg-config's libdir is $pc_libdir, expected $root$prefix/$libdir"
pkg-config --static --libs qeutil | grep -qw -- -lm || fail "pkg-config --static --libs does not bring in libm"

# Builds one program with the compiler line given and runs it.
build_and_run() {
  local program=$1
  shift
  if "$@" -o "$work/$program"; then
    run_consumer "$work/$program"
  else
    fail "cannot build $program: $*"
  fi
}

warnings=(-Wall -Wextra -Wpedantic -Werror)
read -r -a pc_flags <<<"$(pkg-config --cflags --libs qeutil)"
read -r -a pc_static_flags <<<"$(pkg-config --static --cflags --libs qeutil)"
LD_LIBRARY_PATH="$pc_libdir" build_and_run pc_c \
  "$cc" "${cflags[@]}" -std=c99 "${warnings[@]}" "$sources/consumer.c" "${pc_flags[@]}"
build_and_run pc_c_static \
  "$cc" "${cflags[@]}" -std=c99 -static "${warnings[@]}" "$sources/consumer.c" "${pc_static_flags[@]}"
LD_LIBRARY_PATH="$pc_libdir" build_and_run pc_cpp \
  "$cxx" "${cxxflags[@]}" -std=c++17 "${warnings[@]}" "$sources/consumer.cpp" "${pc_flags[@]}"
# The C++ interface needs only the C++20 switch beside the same flags.
cxx_warnings=("${warnings[@]}" -Wconversion -Wsign-conversion -Wold-style-cast)
LD_LIBRARY_PATH="$pc_libdir" build_and_run pc_cxx \
  "$cxx" "${cxxflags[@]}" -std=c++20 "${cxx_warnings[@]}" "$sources/consumer_cxx.cpp" "${pc_flags[@]}"
build_and_run pc_cxx_static \
  "$cxx" "${cxxflags[@]}" -std=c++20 -static "${cxx_warnings[@]}" "$sources/consumer_cxx.cpp" "${pc_static_flags[@]}"
for program in pc_c_static pc_cxx_static; do
  if readelf -d "$work/$program" 2>/dev/null | grep -q NEEDED; then
    fail "the static $program still needs shared libraries"
  fi
done
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

# --- CMake package --------------------------------------------------------------

configure_consumer() {
  local build=$1; shift
  "$cmake" -S "$sources" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
    -DCMAKE_PREFIX_PATH="$root$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF "$@" >"$build.log" 2>&1
}

if configure_consumer "$work/cmake" && "$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
  found=$(sed -n 's/^qeutil_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
  [ "$found" = "$root$prefix/$libdir/cmake/qeutil" ] || fail "find_package found $found"
  for program in consumer_c consumer_c_static consumer_cpp consumer_cpp_static consumer_cxx consumer_cxx_static; do
    run_consumer "$work/cmake/$program"
  done
  for program in consumer_c_static consumer_cpp_static consumer_cxx_static; do
    if readelf -d "$work/cmake/$program" | grep -q 'NEEDED.*libqeutil'; then
      fail "$program links qeutil::qeutil_static but needs libqeutil.so"
    fi
  done
else
  cat "$work/cmake.log"
  fail "the CMake consumer does not build"
fi

# The package accepts requests for its own major version and no other.
for request in "${version%%.*}.0" "$version"; do
  configure_consumer "$work/accept" -DQEUTIL_REQUIRED_VERSION="$request" ||
    fail "find_package(qeutil $request) is refused"
  rm -rf "$work/accept"
done
major=${version%%.*}
for request in "$((major - 1))" "$((major + 1))" "${version%.*}.$((${version##*.} + 1))"; do
  if configure_consumer "$work/refuse" -DQEUTIL_REQUIRED_VERSION="$request"; then
    fail "find_package(qeutil $request) accepts version $version"
  fi
  rm -rf "$work/refuse"
done

[ "$status" -eq 0 ] && echo "consumers built and ran against $root$prefix"
exit $status
