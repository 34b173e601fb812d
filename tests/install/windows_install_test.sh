#!/usr/bin/env bash
# Installs the Windows build into a temporary prefix, checks what lands there,
# and builds the consumer programs against it as a user of the DLL and of the
# static library would (with pkg-config on plain compiler lines, and with
# CMake's find_package), then runs them under the emulator.
#
# usage: windows_install_test.sh BUILD_DIR VERSION TOOLCHAIN_FILE EMULATOR...
# CC, CMAKE and OBJDUMP pick the cross compiler, CMake and the cross objdump.
set -euo pipefail
build=$1
version=$2
toolchain=$3
shift 3
emulator=("$@")
cc=${CC:?the cross C compiler}
cmake=${CMAKE:-cmake}
objdump=${OBJDUMP:?the cross objdump}
major=${version%%.*}
sources=$(cd "$(dirname "$0")/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# The DLL beside the programs, its import library, the static library and
# both interfaces' headers.
for file in "bin/qeutil-$major.dll" lib/libqeutil.dll.a lib/libqeutil.a lib/pkgconfig/qeutil.pc \
            lib/cmake/qeutil/qeutilConfig.cmake include/qeutil/qeutil.h include/qeutil/qeutil.hpp; do
  [ -f "$prefix/$file" ] || fail "no $file in the installation"
done

# Runs a consumer program with the installed DLL within reach; it must print
# the version and "ok". A program linked with the static library must not
# need the DLL.
run_consumer() {
  local program=$1 kind=$2 output
  if ! output=$(cd "$(dirname "$program")" && "${emulator[@]}" "$program" 2>&1 | tr -d '\r'); then
    fail "$(basename "$program") exited with an error: $output"
  elif [ "$output" != "$(printf 'qeutil %s\nok' "$version")" ]; then
    fail "$(basename "$program") printed: $output"
  else
    echo "ran $(basename "$program")"
  fi
  if [ "$kind" = static ] && "$objdump" -p "$program" | grep -qi "DLL Name: qeutil"; then
    fail "$(basename "$program") is linked with the static library but needs the DLL"
  fi
}

# --- pkg-config: the DLL, and a fully static program, which needs Libs.private
# and Cflags.private ------------------------------------------------------------
mkdir -p "$work/pc"
cp "$prefix/bin/qeutil-$major.dll" "$work/pc/"
warnings=(-Wall -Wextra -Wpedantic -Werror)
for kind in shared static; do
  link=() query=()
  if [ "$kind" = static ]; then link=(-static) query=(--static); fi
  read -r -a pc_flags <<<"$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= \
                             pkg-config "${query[@]}" --cflags --libs qeutil)"
  program=$work/pc/pc_c_$kind.exe
  if "$cc" -std=c99 "${link[@]}" "${warnings[@]}" "$sources/consumer.c" "${pc_flags[@]}" -o "$program"; then
    run_consumer "$program" "$kind"
  else
    fail "cannot build pc_c_$kind from pkg-config's flags: ${pc_flags[*]}"
  fi
done

# --- CMake package ------------------------------------------------------------------
if "$cmake" -S "$sources" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQEUTIL_TARGET_SYSROOT="$prefix" \
     -DCMAKE_PREFIX_PATH=/ -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/cmake.log" 2>&1 &&
   "$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
  cp "$prefix/bin/qeutil-$major.dll" "$work/cmake/"
  for program in consumer_c consumer_cpp consumer_cxx; do run_consumer "$work/cmake/$program.exe" shared; done
  for program in consumer_c_static consumer_cpp_static consumer_cxx_static; do
    run_consumer "$work/cmake/$program.exe" static
  done
else
  cat "$work/cmake.log"
  fail "the CMake consumer does not build"
fi

[ "$status" -eq 0 ] && echo "consumers built and ran against $prefix"
exit $status
