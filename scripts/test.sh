#!/usr/bin/env bash
# The whole test suite, on the default build (with the processor-specific
# paths where the processor has any) and on the portable one: a Release build
# of each (benchmarks and examples built too in the first), an ASan+UBSan
# build with GCC of the default and one with clang of the portable library,
# whose UBSan checks more (enum parameters, float-to-integer casts, the
# library's narrowing conversions), a TSan build of the tests that use
# threads, a bounded run of every fuzz target of both builds over its
# checked-in seeds, and the library as it is shipped: installed and packaged
# for Debian, its ABI against the released baseline, and the API reference.
# Then the other targets: the whole suite cross-built for 32-bit x86 (run by
# the host), aarch64 with its paths and s390x (run under qemu-user), and on
# the host with the 128-bit arithmetic done in two 64-bit words as on targets
# without a 128-bit type, and 64-bit Windows with its paths (MinGW-w64, run
# under Wine), whose compilers, emulators and libraries
# scripts/setup-targets.sh prepares. Each configuration is built once, and
# only the release build carries the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-packages.sh
scripts/setup-targets.sh
jobs=${QEUTIL_JOBS:-$(nproc)}
fuzz_seconds=${QEUTIL_FUZZ_SECONDS:-30}
passed=0
failed=0

stage() {
  local name=$1; shift
  local started=$SECONDS
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1)); echo "=== $name passed in $((SECONDS - started)) s"
  else
    failed=$((failed + 1)); echo "=== $name FAILED after $((SECONDS - started)) s"
  fi
}

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQEUTIL_TESTS=ON "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

release() {
  build build/release -DQEUTIL_BENCH=ON && ctest --test-dir build/release -j "$jobs" --output-on-failure
}

# The portable library, without processor-specific paths.
portable() {
  build build/portable -DQEUTIL_CPU_PATHS=OFF && ctest --test-dir build/portable -j "$jobs" --output-on-failure
}

# Runs every test of an ASan+UBSan build in `dir`, the C caller included.
sanitized_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$1" -j "$jobs" --output-on-failure
}

address() {
  build build/asan -DQEUTIL_SANITIZE=address && sanitized_tests build/asan
}

# clang's stricter checks on the portable library, so that both builds run
# under a sanitizer.
clang_address() {
  CC=clang CXX=clang++ build build/clang-asan -DQEUTIL_SANITIZE=address -DQEUTIL_CPU_PATHS=OFF &&
    sanitized_tests build/clang-asan
}

thread() {
  build build/tsan -DQEUTIL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure -R Threads
}

# Runs one fuzz target for `seconds` over its seeds; new inputs go to a
# scratch folder, the checked-in seeds are only read. Prints the run's last
# lines on failure.
fuzz_one() {
  local target=$1 seconds=$2 name scratch status=0
  name=$(basename "$target" _fuzzer)
  scratch=$(mktemp -d)
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$scratch" "fuzz/corpus/$name" \
    >"$scratch.log" 2>&1 || status=1
  {
    echo "--- $target: ${seconds}s"
    if [ $status -ne 0 ]; then tail -n 60 "$scratch.log"; fi
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$scratch.log" || true
  } >"$scratch.summary"
  cat "$scratch.summary"
  rm -rf "$scratch" "$scratch.log" "$scratch.summary"
  return $status
}

# Runs every fuzz target of the builds in `dirs` for `seconds` each, as many
# side by side as there are build jobs.
fuzz_targets() {
  local seconds=$1; shift
  local targets=() dir target
  for dir in "$@"; do
    for target in "$dir"/fuzz/*_fuzzer; do
      [ -x "$target" ] && targets+=("$target")
    done
  done
  [ ${#targets[@]} -gt 0 ] || return 1
  export -f fuzz_one
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$seconds"
}

# The fuzz targets of both builds, with ASan and UBSan.
fuzz() {
  CC=clang CXX=clang++ build build/fuzz -DQEUTIL_FUZZ=ON &&
    CC=clang CXX=clang++ build build/fuzz-portable -DQEUTIL_FUZZ=ON -DQEUTIL_CPU_PATHS=OFF &&
    fuzz_targets "$fuzz_seconds" build/fuzz build/fuzz-portable
}

# The library as its users get it, from a build for /usr with debug
# information (the packages strip it): installed into a temporary prefix and
# packaged for Debian, each used by small programs built against it; its ABI
# compared with the released baseline; the API reference.
distribution_build() {
  build build/distribution -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g
}

packages() {
  distribution_build && ctest --test-dir build/distribution -L install --no-tests=error --output-on-failure
}

abi_baseline() {
  distribution_build || return 1
  local library
  library=$(ls build/distribution/libqeutil.so.*.*.*)
  # Here a skipped comparison (no baseline for this processor, no debug
  # information) is a failure. The second command tests the comparison itself.
  scripts/abi_baseline.sh check "$library" && bash tests/abi_baseline_test.sh "$library"
}

api_reference() {
  distribution_build && cmake --build build/distribution --target doc
}

# --- other targets ---------------------------------------------------------------

sysroots=${QEUTIL_SYSROOTS:-$PWD/build/sysroots}
emulated_timeout=${QEUTIL_EMULATED_TIMEOUT:-900}

# Builds the suite in <dir> for the target of cmake/toolchains/<toolchain>.cmake
# with the libraries that scripts/setup-targets.sh unpacked for <arch>; further
# arguments go to CMake.
cross_build() {
  local toolchain=$1 arch=$2 dir=$3; shift 3
  build "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$toolchain.cmake" \
    -DQEUTIL_TARGET_SYSROOT="$sysroots/$arch" "$@"
}

# Builds and runs the suite for a target; further arguments go to ctest.
cross_target() {
  local toolchain=$1 arch=$2; shift 2
  cross_build "$toolchain" "$arch" "build/$toolchain" &&
    ctest --test-dir "build/$toolchain" -j "$jobs" --output-on-failure "$@"
}

i386_target() { cross_target i386 i386; }
# aarch64 has processor-specific paths, so its default build carries them:
# the whole suite runs under qemu, whose default processor has the crypto
# extensions, PMULL and NEON, each path against the portable code and each
# switched off.
aarch64_target() { cross_target aarch64 arm64 --timeout "$emulated_timeout"; }
s390x_target() { cross_target s390x s390x --timeout "$emulated_timeout"; }

# 64-bit Windows: the default build, with the x86-64 paths, each path also
# switched off, under Wine, whose prefix lives in the build tree and whose
# server the tests start (tests/wine_server.cmake); it is stopped afterwards.
windows_target() {
  local status=0
  cross_target mingw-w64 windows --timeout "$emulated_timeout" || status=1
  stop_wineserver build/mingw-w64
  return $status
}

stop_wineserver() {
  local server
  server=$(sed -n 's/^QEUTIL_WINESERVER:FILEPATH=//p' "$1/CMakeCache.txt" 2>/dev/null) || true
  [ -z "$server" ] || WINEPREFIX=$PWD/$1/wine-prefix "$server" -k 2>/dev/null || true
}

portable_int128() {
  build build/portable-int128 -DQEUTIL_PORTABLE_INT128=ON &&
    ctest --test-dir build/portable-int128 -j "$jobs" --output-on-failure
}

stage "release build and tests" release
stage "portable build and tests" portable
stage "address and undefined-behaviour sanitizer tests" address
stage "address and undefined-behaviour sanitizer tests, clang, portable" clang_address
stage "thread sanitizer tests" thread
stage "fuzz targets" fuzz
stage "installation and Debian packages" packages
stage "ABI against the released baseline" abi_baseline
stage "API reference" api_reference
stage "32-bit x86 build and tests" i386_target
stage "aarch64 build and tests under qemu" aarch64_target
stage "s390x (big-endian) build and tests under qemu" s390x_target
stage "tests with the two-word 128-bit arithmetic" portable_int128
stage "Windows x86-64 build and tests under Wine" windows_target

echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
