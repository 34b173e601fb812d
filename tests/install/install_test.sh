#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lands there, and
# builds and runs the consumer programs against it.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR LIBDIR INCLUDEDIR VERSION
set -euo pipefail
build=$1
source=$2
libdir=$3
includedir=$4
version=$5
cmake=${CMAKE:-cmake}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

# The shared library under its file name, the SONAME link to it and the
# link-time name to the SONAME, as the dynamic linker and the link editor look
# for them.
lib="$prefix/$libdir"
major=${version%%.*}
if [ ! -f "$lib/libqeutil.so.$version" ] || [ -L "$lib/libqeutil.so.$version" ]; then
  fail "no libqeutil.so.$version in $lib"
fi
[ "$(readlink "$lib/libqeutil.so.$major")" = "libqeutil.so.$version" ] ||
  fail "libqeutil.so.$major does not point to libqeutil.so.$version"
[ "$(readlink "$lib/libqeutil.so")" = "libqeutil.so.$major" ] ||
  fail "libqeutil.so does not point to libqeutil.so.$major"
[ -f "$lib/libqeutil.a" ] || fail "no static library"
for file in qeutilConfig.cmake qeutilConfigVersion.cmake qeutilTargets.cmake; do
  [ -f "$lib/cmake/qeutil/$file" ] || fail "no $libdir/cmake/qeutil/$file"
done
grep -q "^prefix=$prefix\$" "$lib/pkgconfig/qeutil.pc" ||
  fail "qeutil.pc does not name the prefix $prefix: $(head -n 1 "$lib/pkgconfig/qeutil.pc")"

# Every public header, C and C++, and nothing else; the packages' copyright files stay out
# of a plain installation.
expected=$(cd "$source/include/qeutil" && find . \( -name '*.h' -o -name '*.hpp' \) | sort)
installed=$(cd "$prefix/$includedir/qeutil" && find . ! -type d | sort)
[ "$expected" = "$installed" ] || fail "installed headers differ: $(diff <(echo "$expected") <(echo "$installed") || true)"
[ ! -e "$prefix/share/doc" ] || fail "a plain installation writes $(ls "$prefix/share/doc")"

# Installations of one build that run at once, as cpack and cmake --install
# may, each name their own prefix in the pkg-config file.
pids=()
for n in 1 2 3 4 5 6 7 8; do
  "$cmake" --install "$build" --component development --prefix "$prefix/at-once/$n" >"$prefix/at-once.$n.log" 2>&1 &
  pids+=($!)
done
for n in 1 2 3 4 5 6 7 8; do
  wait "${pids[n - 1]}" || fail "installing into at-once/$n beside others: $(cat "$prefix/at-once.$n.log")"
  pc=$prefix/at-once/$n/$libdir/pkgconfig/qeutil.pc
  grep -q "^prefix=$prefix/at-once/$n\$" "$pc" 2>/dev/null ||
    fail "installed beside others, at-once/$n/qeutil.pc names: $(head -n 1 "$pc" 2>&1)"
done
rm -rf "$prefix/at-once" "$prefix"/at-once.*.log

# The command-line tool, run against the installed library.
tool_version=$(LD_LIBRARY_PATH="$lib" "$prefix/bin/qeutil" --version 2>&1 | head -n 1) ||
  fail "the installed tool does not run: $tool_version"
[ "$tool_version" = "qeutil $version" ] || fail "the installed tool reports '$tool_version'"

bash "$(dirname "$0")/consume.sh" "" "$prefix" "$libdir" "$version" || status=1
exit $status
