#!/usr/bin/env bash
# Configures the project in subproject/, which adds this source tree with
# add_subdirectory beside a `doc` target and a CPack set-up of its own, builds
# its programs linked with qeutil::qeutil, qeutil::qeutil_static and
# qeutil::cxx and runs them. The project's CPack configuration must stay its
# own, and a project without one must not get qeutil's packages as its
# `package` target.
#
# usage: subproject_test.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
cmake=${CMAKE:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# The compilers and flags of the build under test (-m32 for a 32-bit one, say).
compilers=(-DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}"
           -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}")

fail() {
  echo "FAIL: $*"
  status=1
}

# A plain Debug build: the library is compiled again here, as quickly as it goes.
if ! "$cmake" -S "$here/subproject" -B "$work" -DQEUTIL_SOURCE_DIR="$source" -DCMAKE_BUILD_TYPE=Debug \
     "${compilers[@]}" >"$work.log" 2>&1; then
  cat "$work.log"; rm -f "$work.log"
  echo "FAIL: a project that adds qeutil with add_subdirectory does not configure"
  exit 1
fi
rm -f "$work.log"
if ! "$cmake" --build "$work" --target consumer_c consumer_c_static consumer_cxx -j 4 >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAIL: the programs linked with qeutil::qeutil, qeutil::qeutil_static and qeutil::cxx do not build"
  exit 1
fi
for program in consumer_c consumer_c_static consumer_cxx; do
  output=$("$work/$program" 2>&1) || fail "$program exited with an error: $output"
  [ "$output" = "$(printf 'qeutil %s\nok' "$version")" ] || fail "$program printed: $output"
done

grep -q '^set(CPACK_PACKAGE_NAME "qeutil-subproject-consumer")$' "$work/CPackConfig.cmake" ||
  fail "the project's CPack configuration names $(grep '^set(CPACK_PACKAGE_NAME' "$work/CPackConfig.cmake")"
if grep -q 'CPACK_DEB' "$work/CPackConfig.cmake"; then
  fail "qeutil's Debian settings reach the project's CPack configuration"
fi

bare=$work/without-packages
if ! "$cmake" -S "$here/subproject" -B "$bare" -DQEUTIL_SOURCE_DIR="$source" -DCONSUMER_PACKAGES=OFF \
     "${compilers[@]}" >"$work/bare.log" 2>&1; then
  cat "$work/bare.log"
  fail "the project without packages of its own does not configure"
elif [ -e "$bare/CPackConfig.cmake" ]; then
  fail "a project without packages of its own gets a CPack configuration: $(grep '^set(CPACK_PACKAGE_NAME' "$bare/CPackConfig.cmake")"
fi

[ "$status" -eq 0 ] && echo "a project that adds qeutil with add_subdirectory builds and runs"
exit $status
