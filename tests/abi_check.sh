#!/usr/bin/env bash
# Checks the shared library's contract with its users: the dynamic symbol table
# holds exactly the listed functions and data objects, the SONAME is the ABI's,
# and at run time nothing but the C library and libm is needed.
set -euo pipefail
lib=$1
list=$2
status=0

expected=$(grep -E '^(function|data) ' "$list" | awk '{ print ($1 == "function" ? "T" : "D"), $2 }' | sort)
# nm's data classes (initialised, zero-filled, read-only) are one kind here;
# the version node is an absolute symbol, not part of the interface.
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { t = ($2 == "T") ? "T" : ($2 ~ /^[DBRdbr]$/ ? "D" : $2); print t, $3 }' \
         | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from $list (< listed, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi

soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != "libqeutil.so.50" ]; then
  echo "SONAME is '$soname', expected libqeutil.so.50"
  status=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*) ;;
    *) echo "unexpected NEEDED entry: $n"; status=1 ;;
  esac
done

# No static constructors: the init array holds at most the one entry that the
# tool chain's start-up files put there themselves.
init_bytes=$(readelf -d "$lib" | sed -n 's/.*(INIT_ARRAYSZ) *\([0-9]*\) (bytes)/\1/p')
case $(readelf -h "$lib") in
  *ELF32*) entry_bytes=4 ;;
  *) entry_bytes=8 ;;
esac
if [ "${init_bytes:-0}" -gt "$entry_bytes" ]; then
  echo "the library runs code at load time: INIT_ARRAYSZ is $init_bytes bytes"
  status=1
fi

# The interface is complete at 88 functions and 10 data objects; a change of
# either count is a change of the ABI, not an addition that slipped in.
functions=$(grep -c '^function ' "$list" || true)
data=$(grep -c '^data ' "$list" || true)
if [ "$functions" -ne 88 ] || [ "$data" -ne 10 ]; then
  echo "$list holds $functions functions and $data data objects, expected 88 and 10"
  status=1
fi
echo "abi: $functions functions, $data data objects, SONAME $soname, NEEDED: $needed"
exit $status
