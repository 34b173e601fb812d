#!/usr/bin/env bash
# Times the qeutil tool beside its peers on one 1 GiB file kept in the page
# cache: sha256sum and md5sum beside coreutils, base64 both ways beside
# coreutils base64, lzop -d beside lzop -d. Prints the seconds of the fastest
# of several runs of each and the ratio peer time / qeutil time (above 1:
# qeutil is faster).
# Usage: bench/tool_speed.sh [QEUTIL]   (default build/release/tools/qeutil)
# Environment: QEUTIL_SPEED_DIR (scratch folder, about 5 GiB; default under
# /tmp), QEUTIL_SPEED_MIB (file size, default 1024), QEUTIL_SPEED_RUNS (5).
set -euo pipefail
cd "$(dirname "$0")/.."
qeutil=$(realpath "${1:-build/release/tools/qeutil}")
mib=${QEUTIL_SPEED_MIB:-1024}
runs=${QEUTIL_SPEED_RUNS:-5}
dir=${QEUTIL_SPEED_DIR:-${TMPDIR:-/tmp}/qeutil-speed}
for tool in sha256sum md5sum base64 lzop; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

# Text for lzop: the tree's own files, over and over, so that the blocks
# compress as text does; the hashes and Base64 read the same file.
echo "making a $mib MiB file in $dir"
git ls-files -z | xargs -0 cat >"$dir/seed"
while [ "$(stat -c %s "$dir/seed")" -lt $((mib * 1048576)) ]; do cat "$dir/seed" "$dir/seed" >"$dir/more" && mv "$dir/more" "$dir/seed"; done
head -c $((mib * 1048576)) "$dir/seed" >"$dir/data" && rm "$dir/seed"
lzop -q -c "$dir/data" >"$dir/data.lzo"
base64 "$dir/data" >"$dir/data.b64"
cat "$dir/data" "$dir/data.lzo" "$dir/data.b64" >/dev/null  # into the page cache

# once COMMAND...: the microseconds one run takes, its output dropped.
once() {
  rm -f "$dir/out"
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  echo $((${EPOCHREALTIME/./} - start))
}

# compare LABEL QEUTIL-COMMAND... --- PEER-COMMAND...: the two sides run in
# turn, round after round, so that both see the same machine; the fastest run
# of each counts.
compare() {
  local label=$1; shift
  local -a ours=() theirs=()
  while [ "$1" != "---" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local best_ours=0 best_theirs=0 t r
  for ((r = 0; r < runs; r++)); do
    t=$(once "${theirs[@]}"); { [ $best_theirs = 0 ] || [ $t -lt $best_theirs ]; } && best_theirs=$t
    t=$(once "${ours[@]}"); { [ $best_ours = 0 ] || [ $t -lt $best_ours ]; } && best_ours=$t
  done
  awk -v l="$label" -v o=$best_ours -v p=$best_theirs \
    'BEGIN { printf "%-16s qeutil %7.3f s   peer %7.3f s   ratio %5.2f\n", l, o / 1e6, p / 1e6, p / o }'
}

echo "fastest of $runs runs each, $mib MiB, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
compare "sha256sum" "$qeutil" sha256sum "$dir/data" --- sha256sum "$dir/data"
compare "md5sum" "$qeutil" md5sum "$dir/data" --- md5sum "$dir/data"
compare "base64 encode" "$qeutil" base64 "$dir/data" --- base64 "$dir/data"
compare "base64 decode" "$qeutil" base64 -d "$dir/data.b64" --- base64 -d "$dir/data.b64"
compare "lzop -d" "$qeutil" lzop -d "$dir/data.lzo" -o "$dir/out" --- lzop -q -d "$dir/data.lzo" -o "$dir/out"
