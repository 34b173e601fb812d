#!/usr/bin/env bash
# Builds the library and the qeutil tool (nothing else: needs only a C and C++
# compiler and CMake) and runs the tool on a file of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QEUTIL_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
build=build/demo
log=$build/build.log
mkdir -p "$build"
echo "building the library and the qeutil tool in $build (log: $log)"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEUTIL_TESTS=OFF -DQEUTIL_BENCH=OFF &&
       cmake --build "$build" -j "$jobs"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "the build failed; the whole log is in $log"
  exit 1
fi

qeutil=$build/tools/qeutil
file=LICENSE
run() {
  echo
  echo "\$ qeutil $*"
  "$qeutil" "$@"
}
"$qeutil" --version | head -n 1
run sha256sum "$file"
run md5sum "$file"
run crc --model CRC-32C "$file"
run adler32 "$file"
echo
echo "\$ qeutil base64 $file | head -n 3"
"$qeutil" base64 "$file" >"$build/encoded.txt"
head -n 3 "$build/encoded.txt"
echo
echo "\$ qeutil pixfmt | head -n 8"
"$qeutil" pixfmt >"$build/pixfmt.txt"
head -n 8 "$build/pixfmt.txt"
run pixfmt nv12
run rescale 900900 1/90000 1/1000
run fraction 29.97002997 --limit 30000
run random gauss 4 --seed 2024
echo
echo "The tool is $qeutil; '$qeutil --help' lists its subcommands."
