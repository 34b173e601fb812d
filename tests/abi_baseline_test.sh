#!/usr/bin/env bash
# The ABI comparison itself: the library is checked against copies of its
# baseline that are changed the way a release could change the ABI, each seen
# from the other side. A baseline without a function stands for a library that
# adds it, which passes; a baseline in which a function or field has another
# type, that holds a function the library lacks, or whose record lacks the last
# field (a library whose record grew) must fail the check.
#
# usage: abi_baseline_test.sh LIBRARY   (a build with debug information)
set -euo pipefail
library=$1
top=$(cd "$(dirname "$0")/.." && pwd)
check=$top/scripts/abi_baseline.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

plain_status=0
"$check" check "$library" >"$work/plain.log" 2>&1 || plain_status=$?
if [ "$plain_status" -ne 0 ]; then
  cat "$work/plain.log"
  # No baseline for this processor or no debug information: nothing to test.
  [ "$plain_status" -eq 77 ] && exit 77
  echo "FAIL: the library does not match its own baseline"
  exit 1
fi
baseline=$(sed -n "s/^the ABI keeps everything in //p" "$work/plain.log")
baseline=$top/abi/$baseline

# The type-id of a typedef in the baseline, by name.
typedef_id() {
  sed -n "s/.*<typedef-decl name='$1' [^>]* id='\\([^']*\\)'.*/\\1/p" "$baseline" | head -n 1
}
int32=$(typedef_id int32_t)
int64=$(typedef_id int64_t)
uint32=$(typedef_id uint32_t)
for id in "$int32" "$int64" "$uint32"; do
  [ -n "$id" ] || { echo "FAIL: the baseline lacks one of int32_t, int64_t, uint32_t"; exit 1; }
done
# The offset of QeFifo's last field: with 8-byte pointers, taking it away leaves
# the record's size as it is (the field sits where the padding would be).
fifo_last=$(sed -n "/<class-decl name='QeFifo'/,/<\/class-decl>/s/.*layout-offset-in-bits='\([0-9]*\)'.*/\1/p" \
  "$baseline" | tail -n 1)

# case | expected verdict | sed program applied to the baseline
cases=$(cat <<EOF
added function|pass|/<elf-symbol name='qe_log_set_level'/d; /<function-decl name='qe_log_set_level'/,/<\\/function-decl>/d
removed function|fail|s/qe_log_set_level\\([@']\\)/qe_log_set_level_gone\\1/g
parameter type behind a typedef|fail|/<function-decl name='qe_log_set_level'/,/<\\/function-decl>/s/<parameter type-id='$int32'/<parameter type-id='$int64'/
return type behind a typedef|fail|/<function-decl name='qe_log_get_level'/,/<\\/function-decl>/s/<return type-id='$int32'/<return type-id='$int64'/
public record field behind a typedef|fail|s/<var-decl name='counter' type-id='$uint32'/<var-decl name='counter' type-id='$int32'/
public record that grows at its end|fail|/<class-decl name='QeFraction'/,/<\\/class-decl>/{s/size-in-bits='64'/size-in-bits='32'/;/layout-offset-in-bits='32'/,/<\\/data-member>/d}
public record that gains a last field|fail|/<class-decl name='QeFifo'/,/<\\/class-decl>/{/layout-offset-in-bits='$fifo_last'/,/<\\/data-member>/d}
EOF
)

while IFS='|' read -r name expected program; do
  changed=$work/changed.abi
  sed "$program" "$baseline" >"$changed"
  if cmp -s "$baseline" "$changed"; then
    echo "FAIL: $name: the change does not apply to $(basename "$baseline")"
    status=1
    continue
  fi
  if "$check" check "$library" "$changed" >"$work/case.log" 2>&1; then verdict=pass; else verdict=fail; fi
  if [ "$verdict" = "$expected" ]; then
    echo "$name: the check gives $verdict, as it must"
  else
    cat "$work/case.log"
    echo "FAIL: $name: the check gives $verdict"
    status=1
  fi
done <<<"$cases"
exit $status
