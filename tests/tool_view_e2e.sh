#!/usr/bin/env bash
# Runs `qeutil pixfmt view` as a user would: small frames whose images are
# known byte for byte, standard input and output, and the failures, which
# leave no image behind.
# Usage: tool_view_e2e.sh QEUTIL WORKDIR
set -u
qeutil=$1
work=$2
failures=0
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# view_is "WHAT" EXPECTED-PRINTF-TEXT ARGS...: the image written to standard
# output is the one the printf text makes.
view_is() {
  local what=$1 expected=$2; shift 2
  "$qeutil" pixfmt view "$@" -o - >got.ppm 2>err.txt || { fail "$what: exit status $? ($(head -c 300 err.txt))"; return; }
  # shellcheck disable=SC2059
  printf "$expected" | cmp -s - got.ppm || { fail "$what: other bytes"; od -An -tu1 got.ppm | head -5; }
}

# refused "WHAT" "MESSAGE PIECE" ARGS...: status 1, the message in the tool's
# form, nothing on standard output and no out.ppm or temporary file beside it.
refused() {
  local what=$1 piece=$2; shift 2
  rm -f out.ppm
  "$qeutil" pixfmt view "$@" >out.txt 2>err.txt; local s=$?
  [ $s = 1 ] || fail "$what: exit status $s, expected 1"
  grep -qF -- "$piece" err.txt || fail "$what: no '$piece' in: $(head -c 400 err.txt)"
  grep -qE '^qeutil: pixfmt: ' err.txt || fail "$what: message not in the tool's form: $(head -c 400 err.txt)"
  [ -s out.txt ] && fail "$what: wrote to standard output"
  [ -e out.ppm ] && fail "$what: out.ppm was left behind"
  [ -n "$(find . -name '.out.ppm.*' -print -quit)" ] && fail "$what: a temporary file was left behind"
}

"$qeutil" pixfmt view --help >help.txt || fail "view --help: exit status $?"
grep -qF 'Usage: qeutil pixfmt view --format NAME --size WxH [--matrix bt601|bt709] RAWFILE -o OUT.ppm' help.txt ||
  fail "view --help: no usage line"
grep -qF 'rounded to the nearest integer (halves up)' help.txt || fail "view --help: no rounding rule"
"$qeutil" pixfmt --help | grep -qF 'qeutil pixfmt view --format NAME' || fail "pixfmt --help: view not listed"

# Black and white ends of each range with neutral chroma; a 2x2 yuv420p frame
# shares one chroma sample.
printf '\x10\xeb\xeb\x10\x80\x80' >bw.yuv
view_is "yuv420p black and white" 'P6\n2 2\n255\n\0\0\0\377\377\377\377\377\377\0\0\0' -f yuv420p -s 2x2 bw.yuv
view_is "yuv420p with bt709" 'P6\n2 2\n255\n\0\0\0\377\377\377\377\377\377\0\0\0' -f yuv420p -s 2x2 --matrix bt709 bw.yuv
printf '\x00\xff\x80\x80' >bwj.yuv
view_is "yuvj422p black and white" 'P6\n2 1\n255\n\0\0\0\377\377\377' -f yuvj422p -s 2x1 bwj.yuv
# The matrix changes the colour of a saturated red, not that of grey.
printf '\x51\x5a\xf0' >red.yuv
"$qeutil" pixfmt view -f yuv444p -s 1x1 red.yuv -o red601.ppm || fail "yuv444p red: exit status $?"
"$qeutil" pixfmt view -f yuv444p -s 1x1 red.yuv -m bt709 -o red709.ppm || fail "yuv444p red, bt709: exit status $?"
cmp -s red601.ppm red709.ppm && fail "--matrix bt709: the same red as bt601"
# RGB as it is stored; 16-bit samples divided by 257; pal8 through the
# palette's blue, green, red bytes.
printf '\x01\x02\x03\xfd\xfe\xff' >two.rgb
view_is "rgb24" 'P6\n2 1\n255\n\1\2\3\375\376\377' -f rgb24 -s 2x1 two.rgb
view_is "bgr24" 'P6\n2 1\n255\n\3\2\1\377\376\375' -f bgr24 -s 2x1 two.rgb
printf '\xff\xff\x80\x80\x00\x00' >gray.raw
view_is "gray16be" 'P6\n3 1\n255\n\377\377\377\200\200\200\0\0\0' -f gray16be -s 3x1 gray.raw
{ printf '\x01\x00'; printf '\x00\x00\x00\x00\x30\x20\x10\xff'; head -c 1016 /dev/zero; } >pal.raw
view_is "pal8" 'P6\n2 1\n255\n\020\040\060\0\0\0' -f pal8 -s 2x1 pal.raw
view_is "monow" 'P6\n3 1\n255\n\0\0\0\377\377\377\0\0\0' -f monow -s 3x1 <(printf '\xa0')

# From standard input; an existing image is replaced.
echo old >out.ppm
"$qeutil" pixfmt view -f yuv420p -s 2x2 - -o out.ppm <bw.yuv || fail "from standard input: exit status $?"
"$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o - | cmp -s - out.ppm || fail "from standard input: other bytes"

# Failures. From a pipe the size shows only at the end; standard output
# gets nothing even then.
refused "pipe too short" "standard input holds 5 bytes, but a 2x2 yuv420p frame takes 6 bytes (planes of 4 + 1 + 1)" \
  -f yuv420p -s 2x2 - -o - < <(head -c 5 bw.yuv)
refused "pipe too short, to a file" "standard input holds 5 bytes" -f yuv420p -s 2x2 - -o out.ppm < <(head -c 5 bw.yuv)
refused "pipe too long" "standard input holds more than 6 bytes, but a 2x2 yuv420p frame takes 6" \
  -f yuv420p -s 2x2 - -o - < <(cat bw.yuv bw.yuv)
# An empty name, which the table below cannot spell, is refused as a missing -o.
refused "empty output name" "view needs -o OUT.ppm" -f yuv420p -s 2x2 bw.yuv -o ''
refused "empty output name, long form" "view needs -o OUT.ppm" -f yuv420p -s 2x2 bw.yuv --output=
while IFS='|' read -r what message args; do
  [ -z "$what" ] && continue
  # shellcheck disable=SC2086
  refused "$what" "$message" $args
done <<'CASES'
file too short|bw.yuv holds 6 bytes, but a 4x2 yuv420p frame takes 12 bytes (planes of 8 + 2 + 2)|-f yuv420p -s 4x2 bw.yuv -o out.ppm
file too long|bw.yuv holds 6 bytes, but a 1x1 yuv420p frame takes 3 bytes|-f yuv420p -s 1x1 bw.yuv -o -
palette missing|two.rgb holds 6 bytes, but a 2x1 pal8 frame takes 1026 bytes (planes of 2 + a palette of 1024)|-f pal8 -s 2x1 two.rgb -o out.ppm
unknown format|unknown pixel format 'yuv999p' ('qeutil pixfmt' lists them)|-f yuv999p -s 2x2 bw.yuv -o out.ppm
hardware surface|cannot view vaapi_vld: its pixels live in a hardware surface|-f vaapi_vld -s 2x2 bw.yuv -o out.ppm
unknown matrix|--matrix must be bt601 or bt709: 'bt2020'|-f yuv420p -s 2x2 -m bt2020 bw.yuv -o out.ppm
size zero|--size must be WxH with W and H from 1 to 65536: '0x2'|-f yuv420p -s 0x2 bw.yuv -o out.ppm
size too large|--size must be WxH with W and H from 1 to 65536: '65537x2'|-f yuv420p -s 65537x2 bw.yuv -o out.ppm
size with a sign|--size must be WxH|-f yuv420p -s 2x+2 bw.yuv -o out.ppm
size without x|--size must be WxH|-f yuv420p -s 22 bw.yuv -o out.ppm
missing raw file|missing.yuv: No such file or directory|-f yuv420p -s 2x2 missing.yuv -o out.ppm
raw file a directory|.: Is a directory|-f yuv420p -s 2x2 . -o out.ppm
no raw file|view needs a RAWFILE|-f yuv420p -s 2x2 -o out.ppm
two raw files|view reads one RAWFILE|-f yuv420p -s 2x2 bw.yuv bw.yuv -o out.ppm
no format|view needs --format and --size|-s 2x2 bw.yuv -o out.ppm
no size|view needs --format and --size|-f yuv420p bw.yuv -o out.ppm
no output|view needs -o OUT.ppm|-f yuv420p -s 2x2 bw.yuv
unknown option|unknown option '-c'|-f yuv420p -s 2x2 -c 0 bw.yuv -o out.ppm
output in a missing directory|cannot create nowhere/out.ppm: No such file or directory|-f yuv420p -s 2x2 bw.yuv -o nowhere/out.ppm
CASES
# A device that refuses writes, as /dev/full does: as root a node of the
# test's own, so that a tool that replaced it would replace only that one.
full=/dev/full
if [ "$(id -u)" = 0 ]; then mknod full c 1 7 && full=$PWD/full; fi
if [ -c "$full" ]; then
  "$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o - >"$full" 2>err.txt && fail "to a full device: exit status 0"
  grep -qF "qeutil: pixfmt: write error: No space left on device" err.txt || fail "to a full device: $(head -c 300 err.txt)"
  "$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o "$full" 2>err.txt && fail "-o a full device: exit status 0"
  grep -qF "qeutil: pixfmt: cannot write $full: No space left on device" err.txt ||
    fail "-o a full device: $(head -c 300 err.txt)"
  [ -c "$full" ] || fail "-o $full: no longer a device"
fi

# What is at the output's name decides how the image is written: a FIFO gets
# it and stays a FIFO, a link stays and its file gets it, a device stays a
# device, a directory is refused.
"$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o expected.ppm || fail "view to a file: exit status $?"
mkfifo image.fifo
timeout 20 cat image.fifo >from_fifo.ppm &
"$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o image.fifo || fail "view to a FIFO: exit status $?"
wait
cmp -s from_fifo.ppm expected.ppm || fail "view to a FIFO: the reader got other bytes"
[ -p image.fifo ] || fail "view to a FIFO: no longer a FIFO"
mkdir -p images && echo old >images/target.ppm && ln -s images/target.ppm link.ppm
"$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o link.ppm || fail "view to a link: exit status $?"
[ "$(readlink link.ppm)" = images/target.ppm ] || fail "view to a link: the link was replaced"
cmp -s images/target.ppm expected.ppm || fail "view to a link: its file holds other bytes"
refused "output a directory" "cannot create images: Is a directory" -f yuv420p -s 2x2 bw.yuv -o images
if [ "$(id -u)" = 0 ]; then
  mknod null.ppm c 1 3
  "$qeutil" pixfmt view -f yuv420p -s 2x2 bw.yuv -o null.ppm || fail "view to a device: exit status $?"
  [ -c null.ppm ] && [ "$(stat -c %t:%T null.ppm)" = 1:3 ] || fail "view to a device: no longer the device"
else
  echo "SKIPPED: pixfmt view to a device node (making one needs root)"
fi

if [ $failures -gt 0 ]; then
  echo "pixfmt view: $failures failures"
  exit 1
fi
echo "pixfmt view: passed"
