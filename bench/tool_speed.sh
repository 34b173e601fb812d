#!/usr/bin/env bash
# Times the qeutil tool beside its peers on files kept in the page cache:
# sha256sum and md5sum beside coreutils on a 1 GiB file (and sha256sum beside
# openssl dgst, where there is one), base64 both ways beside coreutils base64,
# lzop -d beside lzop -d. The two sides run in turn, round after round, so
# that both see the same machine; each round gives a ratio peer time / qeutil
# time (above 1: qeutil is faster), and the medians of the times and of the
# ratios are printed.
# Usage: bench/tool_speed.sh [QEUTIL]   (default build/release/tools/qeutil)
# Environment:
#   QEUTIL_SPEED_DIR     scratch folder, about 5 GiB (default under /tmp)
#   QEUTIL_SPEED_MIB     size of the file, default 1024
#   QEUTIL_SPEED_ROUNDS  rounds, default 9
#   QEUTIL_SPEED_CPU     a processor to pin every run to (taskset -c), default none
#   QEUTIL_SPEED_WRITE   the size of the writes that make the files (dd bs=),
#                        default 4M; the page cache keeps a file in folios of
#                        up to about that size, which decides what mapping it
#                        costs (a tool that reads it copies it either way)
set -euo pipefail
cd "$(dirname "$0")/.."
qeutil=$(realpath "${1:-build/release/tools/qeutil}")
mib=${QEUTIL_SPEED_MIB:-1024}
rounds=${QEUTIL_SPEED_ROUNDS:-9}
write_size=${QEUTIL_SPEED_WRITE:-4M}
dir=${QEUTIL_SPEED_DIR:-${TMPDIR:-/tmp}/qeutil-speed}
pin=()
[ -n "${QEUTIL_SPEED_CPU:-}" ] && pin=(taskset -c "$QEUTIL_SPEED_CPU")
for tool in sha256sum md5sum base64 lzop dd; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

# Text for lzop: the tree's own files, over and over, so that the blocks
# compress as text does; the hashes and Base64 read the same file.
echo "making a $mib MiB file in $dir, written $write_size at a time"
git ls-files -z | xargs -0 cat >"$dir/seed"
while [ "$(stat -c %s "$dir/seed")" -lt $((mib * 1048576)) ]; do cat "$dir/seed" "$dir/seed" >"$dir/more" && mv "$dir/more" "$dir/seed"; done
head -c $((mib * 1048576)) "$dir/seed" | dd of="$dir/data" bs="$write_size" iflag=fullblock status=none && rm "$dir/seed"
lzop -q -c "$dir/data" | dd of="$dir/data.lzo" bs="$write_size" iflag=fullblock status=none
base64 "$dir/data" | dd of="$dir/data.b64" bs="$write_size" iflag=fullblock status=none
cat "$dir/data" "$dir/data.lzo" "$dir/data.b64" >/dev/null  # into the page cache

# once COMMAND...: the microseconds one run takes, its output dropped.
once() {
  rm -f "$dir/out"
  local start=${EPOCHREALTIME/./}
  "${pin[@]}" "$@" >/dev/null
  echo $((${EPOCHREALTIME/./} - start))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL QEUTIL-COMMAND... --- PEER-COMMAND...: a round runs both, the
# side that goes first taking turns.
compare() {
  local label=$1; shift
  local -a ours=() theirs=()
  while [ "$1" != "---" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local r o p ours_times="" theirs_times="" ratios=""
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2)); then
      o=$(once "${ours[@]}"); p=$(once "${theirs[@]}")
    else
      p=$(once "${theirs[@]}"); o=$(once "${ours[@]}")
    fi
    ours_times+="$o"$'\n'; theirs_times+="$p"$'\n'
    ratios+=$(awk -v o="$o" -v p="$p" 'BEGIN { print p / o }')$'\n'
  done
  local mo mp mr lo hi
  mo=$(printf %s "$ours_times" | median); mp=$(printf %s "$theirs_times" | median)
  mr=$(printf %s "$ratios" | median)
  lo=$(printf %s "$ratios" | sort -g | head -1); hi=$(printf %s "$ratios" | sort -g | tail -1)
  awk -v l="$label" -v o="$mo" -v p="$mp" -v r="$mr" -v lo="$lo" -v hi="$hi" \
    'BEGIN { printf "%-16s qeutil %7.3f s   peer %7.3f s   ratio %5.2f  (%.2f to %.2f)\n", l, o / 1e6, p / 1e6, r, lo, hi }'
}

echo "medians of $rounds rounds, $mib MiB, $(nproc) processors${QEUTIL_SPEED_CPU:+, pinned to $QEUTIL_SPEED_CPU}," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$("$qeutil" --version | sed -n 2p)"
compare "sha256sum" "$qeutil" sha256sum "$dir/data" --- sha256sum "$dir/data"
# The same SHA-256 through OpenSSL's command, which uses the processor's SHA
# instructions where it has them: what the hardware allows, beside coreutils'
# portable code.
if command -v openssl >/dev/null; then
  compare "sha256 (openssl)" "$qeutil" sha256sum "$dir/data" --- openssl dgst -sha256 "$dir/data"
else
  echo "sha256 (openssl)  skipped: no openssl command"
fi
compare "md5sum" "$qeutil" md5sum "$dir/data" --- md5sum "$dir/data"
compare "base64 encode" "$qeutil" base64 "$dir/data" --- base64 "$dir/data"
compare "base64 decode" "$qeutil" base64 -d "$dir/data.b64" --- base64 -d "$dir/data.b64"
compare "lzop -d" "$qeutil" lzop -d "$dir/data.lzo" -o "$dir/out" --- lzop -q -d "$dir/data.lzo" -o "$dir/out"
