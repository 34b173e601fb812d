#!/usr/bin/env bash
# The shipping steps that need a program which a minimal Debian lacks fail and
# name it: cpack without `file`, and the `doc` target of a build configured
# without Doxygen.
#
# usage: missing_programs_test.sh BUILD_DIR SOURCE_DIR   (CC and CXX from the environment)
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

# cpack finds programs on PATH and in the system's directories; ignoring the
# directories that may hold `file` is a machine without it.
ignore="/usr/local/bin;/usr/bin;/bin"
if command -v file >/dev/null; then ignore="$(dirname "$(command -v file)");$ignore"; fi
if cpack --config "$build/CPackConfig.cmake" -B "$work/packages" -D "CMAKE_IGNORE_PATH=$ignore" \
  >"$work/cpack.log" 2>&1; then
  fail "cpack without file: exit status 0"
fi
grep -qF "the Debian packages need the program 'file'" "$work/cpack.log" ||
  fail "cpack without file: no message naming it: $(head -c 1500 "$work/cpack.log")"
grep -qF "Install project" "$work/cpack.log" && fail "cpack without file: it installed the project first"
[ -n "$(find "$work/packages" -name '*.deb' 2>/dev/null)" ] && fail "cpack without file: a package was made"

if ! cmake -S "$source" -B "$work/no-doxygen" -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON -DQEUTIL_TESTS=OFF \
  >"$work/configure.log" 2>&1; then
  fail "configuring without Doxygen: $(tail -n 20 "$work/configure.log")"
elif cmake --build "$work/no-doxygen" --target doc >"$work/doc.log" 2>&1; then
  fail "the doc target without Doxygen: exit status 0"
else
  grep -qF "the API reference needs the program 'doxygen'" "$work/doc.log" ||
    fail "the doc target without Doxygen: no message naming it: $(head -c 1500 "$work/doc.log")"
  [ -e "$work/no-doxygen/doc/html" ] && fail "the doc target without Doxygen: it wrote doc/html"
fi
exit $status
