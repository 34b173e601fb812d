#!/usr/bin/env bash
# Checks the shared library's contract with its users: it exports exactly the
# listed functions and data objects, under the ABI's name, needs nothing at
# run time but the C library and libm (on Windows: the system's DLLs), and
# runs no code of its own when it is loaded.
#
#   abi_check.sh LIBRARY LIST                           an ELF shared library
#   abi_check.sh DLL LIST IMPORT_LIBRARY OBJDUMP NM     a Windows DLL, read with the
#                                                       cross tool chain's binutils
set -euo pipefail
lib=$1
list=$2
status=0

expected=$(grep -E '^(function|data) ' "$list" | awk '{ print ($1 == "function" ? "T" : "D"), $2 }' | sort)

differs() {
  echo "$1 differ from $list (< listed, > found):"
  diff <(echo "$2") <(echo "$3") || true
  status=1
}

# The ELF library: its dynamic symbols, SONAME, NEEDED entries and init array.
check_elf() {
  # nm's data classes (initialised, zero-filled, read-only) are one kind here;
  # the version node is an absolute symbol, not part of the interface.
  local actual
  actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { t = ($2 == "T") ? "T" : ($2 ~ /^[DBRdbr]$/ ? "D" : $2); print t, $3 }' \
           | sed 's/@.*//' | sort)
  [ "$expected" = "$actual" ] || differs "exported symbols" "$expected" "$actual"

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
  local init_bytes entry_bytes
  init_bytes=$(readelf -d "$lib" | sed -n 's/.*(INIT_ARRAYSZ) *\([0-9]*\) (bytes)/\1/p')
  case $(readelf -h "$lib") in
    *ELF32*) entry_bytes=4 ;;
    *) entry_bytes=8 ;;
  esac
  if [ "${init_bytes:-0}" -gt "$entry_bytes" ]; then
    echo "the library runs code at load time: INIT_ARRAYSZ is $init_bytes bytes"
    status=1
  fi
}

# The DLL: its export table, the import library's symbols, its name, the
# DLLs it imports from and its constructor lists.
check_dll() {
  local implib=$1 objdump=$2 nm=$3 headers actual
  headers=$("$objdump" -p "$lib")
  # Each exported name; whether it is code or data the import library tells.
  actual=$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { print $NF }' | sort)
  [ "$(echo "$expected" | awk '{ print $2 }' | sort)" = "$actual" ] ||
    differs "the DLL's exports" "$(echo "$expected" | awk '{ print $2 }' | sort)" "$actual"

  # A function has a call stub and an import pointer; a data object only the
  # pointer (exported DATA), which the headers' dllimport reaches.
  local listed found
  listed=$(echo "$expected" | awk '$1 == "T" { print "T", $2 } { print "I", "__imp_" $2 }' | sort)
  found=$("$nm" "$implib" | awk '($2 == "T" && $3 !~ /^\./) || ($2 == "I" && $3 ~ /^__imp_/) { print $2, $3 }' | sort)
  [ "$listed" = "$found" ] || differs "the import library's stubs and pointers" "$listed" "$found"

  soname=$(echo "$headers" | awk '$1 == "Name" && NF == 3 { print $3 }')
  if [ "$soname" != "qeutil-50.dll" ]; then
    echo "the DLL calls itself '$soname', expected qeutil-50.dll"
    status=1
  fi

  # The C library, the system and its random generator.
  needed=$(echo "$headers" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
  for n in $needed; do
    case "${n,,}" in
      msvcrt.dll|kernel32.dll|bcrypt.dll) ;;
      *) echo "unexpected imported DLL: $n"; status=1 ;;
    esac
  done

  # No static constructors: no initialiser of a C++ object, and the
  # constructor list (-1, the entries, 0) holds at most the frame registration
  # that the tool chain's start-up files add; the C++ initialiser table of the
  # C run-time (.CRT$XC) holds nothing between its two marks.
  local symbols
  symbols=$("$nm" "$lib")
  if echo "$symbols" | grep -q '_GLOBAL__sub_I_'; then
    echo "the DLL initialises C++ objects at load time:"
    echo "$symbols" | grep '_GLOBAL__sub_I_'
    status=1
  fi
  address() { echo "$symbols" | awk -v name="$1" '$3 == name { print $1; exit }'; }
  local ctors dtors xc_a xc_z
  ctors=$(address __CTOR_LIST__) dtors=$(address __DTOR_LIST__) xc_a=$(address __xc_a) xc_z=$(address __xc_z)
  if [ -z "$ctors" ] || [ -z "$dtors" ] || [ -z "$xc_a" ] || [ -z "$xc_z" ]; then
    echo "the DLL has no symbol table to find its constructor lists in"
    status=1
  elif [ $((0x$dtors - 0x$ctors)) -gt 24 ] || [ $((0x$xc_z - 0x$xc_a)) -gt 8 ]; then
    echo "the DLL runs code at load time: constructor list $((0x$dtors - 0x$ctors)) bytes," \
         "C++ initialisers $((0x$xc_z - 0x$xc_a)) bytes"
    status=1
  fi
}

if [ "$(head -c 2 "$lib")" = "MZ" ]; then
  check_dll "$3" "$4" "$5"
else
  check_elf
fi

# The interface is complete at 88 functions and 10 data objects; a change of
# either count is a change of the ABI, not an addition that slipped in.
functions=$(grep -c '^function ' "$list" || true)
data=$(grep -c '^data ' "$list" || true)
if [ "$functions" -ne 88 ] || [ "$data" -ne 10 ]; then
  echo "$list holds $functions functions and $data data objects, expected 88 and 10"
  status=1
fi
echo "abi: $functions functions, $data data objects, name $soname, needs: $needed"
exit $status
