#!/usr/bin/env bash
# Builds everything (library, tests, examples, benchmarks) and runs the example
# that converts time stamps between time bases and reduces fractions.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQEUTIL_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)"
build/release/examples/timebase
