#!/usr/bin/env bash
# The shared library's ABI against the baseline kept in abi/: the exported
# functions and data objects of the released library with the types they use,
# as libabigail's abidw reads them from a build with debug information.
#
#   abi_baseline.sh check LIBRARY [BASELINE]   compare a build with the baseline
#   abi_baseline.sh write LIBRARY              replace the baseline: only when releasing
#
# A check passes when the build exports everything that the baseline does,
# with the same types: added functions and data objects are fine and are
# listed. Every other change fails, a public record that grows at its end
# included, since callers declare most records themselves. Types whose layout
# is private (defined in src/, not in the public headers) are written into the
# baseline as declarations only, so their layout is never compared: callers
# allocate them with the exported size constants. A change that a review finds
# harmless is accepted through an entry in abi/qeutil.abignore, which says why.
#
# There is one baseline per processor, abi/qeutil-<processor>.abi; a library
# built for a processor without one is not checked (exit status 77). A check
# against another BASELINE file is for testing the check itself.
set -euo pipefail
mode=$1
library=$2
top=$(cd "$(dirname "$0")/.." && pwd)
headers=$top/include/qeutil
suppressions=$top/abi/qeutil.abignore
skip=77

# The processor that the library is built for, in Debian's spelling.
processor() {
  local header machine class
  header=$(readelf -h "$1")
  machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
  class=$(sed -n 's/^ *Class: *//p' <<<"$header")
  case "$machine/$class" in
    "Advanced Micro Devices X86-64/ELF64") echo amd64 ;;
    "Intel 80386/ELF32") echo i386 ;;
    "AArch64/ELF64") echo arm64 ;;
    "IBM S/390/ELF64") echo s390x ;;
    *) echo unknown ;;
  esac
}

# The section list is read whole before it is searched: grep -q stops at the
# first match, and under pipefail readelf's broken pipe would then count as a
# missing section.
sections=$(readelf -S "$library")
if ! grep -q '\.debug_info' <<<"$sections"; then
  echo "$library has no debug information: build it with -g (RelWithDebInfo, or -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g)"
  [ "$mode" = write ] && exit 1
  exit $skip
fi
baseline=${3:-$top/abi/qeutil-$(processor "$library").abi}

case "$mode" in
  write)
    abidw --no-corpus-path --drop-private-types --exported-interfaces-only --headers-dir "$headers" \
      --no-comp-dir-path --short-locs --type-id-style hash --out-file "$baseline" "$library"
    echo "wrote $baseline"
    ;;
  check)
    if [ ! -f "$baseline" ]; then
      echo "no baseline $baseline for this processor"
      exit $skip
    fi
    # The build is read whole. A filter on the public headers would count the
    # standard typedefs (int32_t, size_t) as private types and pass every
    # change made through them, an int32_t parameter that becomes int64_t say.
    options=(--no-corpus-path --exported-interfaces-only --fail-no-debug-info)
    if [ -f "$suppressions" ]; then options+=(--suppressions "$suppressions"); fi
    # The verdict leaves additions out; abidiff's status bits then say whether
    # anything else changed (4) or changed incompatibly (8), or whether it
    # failed itself (1, 2).
    status=0
    report=$(abidiff "${options[@]}" --no-added-syms "$baseline" "$library") || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$report"
      echo "the ABI differs from $(basename "$baseline") (abidiff status $status) in more than additions"
      exit 1
    fi
    abidiff "${options[@]}" "$baseline" "$library" || true
    echo "the ABI keeps everything in $(basename "$baseline")"
    ;;
  *)
    echo "usage: $0 check LIBRARY [BASELINE] | write LIBRARY" >&2
    exit 2
    ;;
esac
