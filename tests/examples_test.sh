#!/usr/bin/env bash
# Runs the examples that hash a file and encrypt a buffer, the C and the C++
# form of each, beside the tools a user would compare them with: hash_file
# must print what sha256sum prints, also for standard input, for FILE and for
# bytes that a text stream would change (CR LF, ^Z), and encrypt_buffer the
# ciphertext of openssl enc with the example's key and vector, and its round
# trip. A program's lines may end in CR LF, as text output does on Windows.
#
# usage: examples_test.sh HASH_FILE HASH_FILE_CXX ENCRYPT_BUFFER ENCRYPT_BUFFER_CXX FILE
set -euo pipefail
hash_c=$1 hash_cxx=$2 encrypt_c=$3 encrypt_cxx=$4 file=$5
status=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
binary=$scratch/crlf-ctrl-z.bin
printf 'one\r\ntwo\032three\000\377\r\n' >"$binary"

fail() {
  echo "FAIL: $*"
  status=1
}

# What a program prints, its lines ended by LF.
output_of() { "$@" | sed 's/\r$//'; }

for input in "$file" "$binary"; do
  expected=$(sha256sum "$input")
  expected_stdin=$(sha256sum <"$input")
  for program in "$hash_c" "$hash_cxx"; do
    [ "$(output_of "$program" "$input")" = "$expected" ] ||
      fail "$(basename "$program") $input: $(output_of "$program" "$input")"
    [ "$(output_of "$program" <"$input")" = "$expected_stdin" ] ||
      fail "$(basename "$program") < $input: $(output_of "$program" <"$input")"
  done
done
for program in "$hash_c" "$hash_cxx"; do
  if "$program" "$file.does-not-exist" >/dev/null 2>&1; then fail "$(basename "$program") reads a missing file"; fi
done

message='Attack at dawn; bring the maps and the spare batteries.'
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=a0a1a2a3a4a5a6a7a8a9aaabacadaeaf
ciphertext=$(printf '%s' "$message" | openssl enc -aes-256-cbc -K "$key" -iv "$iv" | od -An -v -tx1 | tr -d ' \n')
for program in "$encrypt_c" "$encrypt_cxx"; do
  output=$(output_of "$program") || fail "$(basename "$program") exited with an error: $output"
  expected=$(printf 'ciphertext: %s\ndecrypted:  %s\nround trip ok' "$ciphertext" "$message")
  [ "$output" = "$expected" ] || fail "$(basename "$program") printed: $output"
done

[ "$status" -eq 0 ] && echo "the examples agree with sha256sum and openssl enc"
exit $status
