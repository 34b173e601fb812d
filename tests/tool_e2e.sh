#!/usr/bin/env bash
# Runs the built qeutil tool as a user would and compares it with the real
# coreutils tools, gzip and lzop on generated files.
# Usage: tool_e2e.sh GROUP QEUTIL WORKDIR   (GROUP: see the functions below)
set -u
group=$1
qeutil=$2
work=$3
failures=0
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# same_output "WHAT" CMD1 --- CMD2: both commands give the same standard output
# and the same exit status.
same_output() {
  local what=$1; shift
  local -a first=() second=()
  while [ "$1" != "---" ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  "${first[@]}" >out.1 2>err.1; local s1=$?
  "${second[@]}" >out.2 2>err.2; local s2=$?
  if [ $s1 != $s2 ]; then fail "$what: exit status $s1, expected $s2 ($(head -c 300 err.1))"; return; fi
  cmp -s out.1 out.2 || { fail "$what: output differs"; diff <(head -c 2000 out.1 | od -c | head -20) <(head -c 2000 out.2 | od -c | head -20); }
}

# same_check TOOL "WHAT" ARGS...: qeutil TOOL and the coreutils TOOL give the
# same output, exit status and messages (those of qeutil with the tool's prefix
# in place of the coreutils tool's name, also in the pointer to --help, and
# edited further by the sed expression $check_messages when it is set). Both
# read standard input from the file $check_input when it is set.
same_check() {
  local tool=$1 what=$2; shift 2
  local input=${check_input:-/dev/null}
  "$qeutil" "$tool" "$@" <"$input" >out.1 2>err.1; local s1=$?
  command "$tool" "$@" <"$input" >out.2 2>err.2; local s2=$?
  [ $s1 = $s2 ] || fail "$what: exit status $s1, expected $s2"
  cmp -s out.1 out.2 || { fail "$what: output differs"; diff out.1 out.2 | head -20; }
  local unprefix="s/^qeutil: $tool: /$tool: /; s/^Try 'qeutil $tool --help'/Try '$tool --help'/; ${check_messages:-}"
  sed "$unprefix" err.1 | cmp -s - err.2 ||
    { fail "$what: messages differ"; diff <(sed "$unprefix" err.1) err.2 | head -20; }
}

# expect_failure "WHAT" "MESSAGE PIECE" CMD...: exit status 1 and the message on
# standard error in the form "qeutil: <subcommand>: ...".
expect_failure() {
  local what=$1 piece=$2; shift 2
  "$@" >out.f 2>err.f; local s=$?
  [ $s = 1 ] || fail "$what: exit status $s, expected 1"
  grep -qF -- "$piece" err.f || fail "$what: no '$piece' in: $(head -c 400 err.f)"
  grep -qE '^qeutil: [a-z0-9]+: ' err.f || fail "$what: message not in the tool's form: $(head -c 400 err.f)"
}

random_file() { head -c "$2" /dev/urandom >"$1"; }

# Text that compresses well, over several of lzop's 256 KiB blocks.
text_file() {
  local i
  for ((i = 0; i < $2; i++)); do echo "line $i: the time base of the stream is 1/90000, frame $((i * 3003))"; done >"$1"
}

# A user who is not root, for the paths where permission bits must count:
# root reads and writes through them, so as root the tool runs as nobody.
as_user() {
  if [ "$(id -u)" != 0 ]; then "$@"; else setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; fi
}
can_run_as_user() {
  [ "$(id -u)" != 0 ] && return 0
  command -v setpriv >/dev/null && as_user "$qeutil" --version >/dev/null 2>&1 && as_user test -w "$work/private" 2>/dev/null
}

# A device that refuses writes with ENOSPC, as /dev/full does. As root the
# tests make their own node, so that a tool that replaced it would replace
# only that one; as another user /dev/full itself cannot be replaced.
full_device() {
  if [ "$(id -u)" = 0 ]; then
    [ -c "$work/full" ] || mknod "$work/full" c 1 7
    echo "$work/full"
  elif [ -c /dev/full ]; then
    echo /dev/full
  fi
}

hashsum() {
  random_file empty 0
  for n in 1 55 56 63 64 65 1000 300000 1048577; do random_file "r$n" $n; done
  printf 'abc' >'with space'
  printf 'abc' >'back\slash'
  printf 'abc' >$'new\nline'
  # Carriage returns: a name that ends in one beside the name without it,
  # and one with every character that is escaped.
  printf 'abc' >$'cr\r' && printf 'other' >cr
  printf 'abc' >$'a\\b\rc\nd'
  local files=(empty r* 'with space' 'back\slash' $'new\nline' $'cr\r' $'a\\b\rc\nd')
  # Files large enough to be mapped rather than read: several windows, and
  # standard input that starts inside one and is left at its end.
  head -c $((40 * 1048576 + 7)) /dev/urandom >big
  same_output "sha256sum of a file of several windows" "$qeutil" sha256sum big r1048577 --- sha256sum big r1048577
  same_output "md5sum of standard input from an offset" \
    sh -c "{ dd bs=7777 count=1 of=/dev/null status=none; '$qeutil' md5sum; wc -c; } <big" \
    --- sh -c "{ dd bs=7777 count=1 of=/dev/null status=none; md5sum; wc -c; } <big"
  rm big
  local tool
  for tool in md5sum sha1sum sha224sum sha256sum; do
    same_output "$tool files" "$qeutil" $tool "${files[@]}" --- $tool "${files[@]}"
    same_output "$tool -b --tag" "$qeutil" $tool -b "${files[@]}" --- $tool -b "${files[@]}"
    same_output "$tool --tag" "$qeutil" $tool --tag "${files[@]}" --- $tool --tag "${files[@]}"
    same_output "$tool stdin" sh -c "'$qeutil' $tool <r1000" --- sh -c "$tool <r1000"
    same_output "$tool - and a file" sh -c "'$qeutil' $tool - r55 <r1000" --- sh -c "$tool - r55 <r1000"
    same_output "$tool missing file" "$qeutil" $tool r1 missing r55 --- $tool r1 missing r55
    # A list of qeutil's own checks the files it names, and coreutils reads it alike.
    "$qeutil" $tool $'cr\r' $'a\\b\rc\nd' >own_list
    same_output "$tool -c of its own list with carriage returns" "$qeutil" $tool -c own_list --- $tool -c own_list
    "$qeutil" $tool -c own_list >/dev/null 2>&1 || fail "$tool -c of its own list with carriage returns fails"
    expect_failure "$tool missing file" "missing: No such file or directory" "$qeutil" $tool missing
    expect_failure "$tool directory" "Is a directory" "$qeutil" $tool .

    # Check mode on lists written by coreutils, then with damage of every kind.
    $tool "${files[@]}" >list
    $tool --tag r1 r55 >>list
    same_output "$tool -c" "$qeutil" $tool -c list --- $tool -c list
    same_output "$tool -c stdin" sh -c "'$qeutil' $tool -c <list" --- sh -c "$tool -c <list"
    cp list damaged
    local line
    line=$(sed -n 2p list)
    if [ "${line:0:1}" = 0 ]; then echo "1${line:1}"; else echo "0${line:1}"; fi >>damaged  # a wrong digest
    echo "not a checksum line" >>damaged
    echo "# a comment" >>damaged
    echo >>damaged
    sed -n 3p list | sed 's/  r/  gone/' >>damaged  # a listed file that does not exist
    sed -n 4p list | tr 'a-f' 'A-F' >>damaged        # upper-case digits still match
    sed -n 4p list | sed 's/$/\r/' >>damaged         # a line ended by CR LF
    local options
    for options in "" --quiet --status --strict --warn --ignore-missing "--quiet --strict" "--status --warn" \
      "--warn --status" "--quiet --warn" "--warn --quiet"; do
      # shellcheck disable=SC2086
      same_check $tool "$tool -c $options damaged" -c $options damaged
    done
    # Line forms at the edges of what coreutils reads: blanks around "=", a tab
    # for the blank, a name of one space, and a single blank before the name,
    # which is refused once a list has used two columns, and the only form
    # accepted (for the rest of the run, later lists included) once it came first.
    local digest tag
    digest=$($tool r1 | cut -d' ' -f1)
    tag=$($tool --tag r1 | cut -d' ' -f1)
    {
      sed -n 2p list
      printf '%s (r1) =  %s\n%s (r1)\t=\t%s\n%s (r1) = %s \n' "$tag" "$digest" "$tag" "$digest" "$tag" "$digest"
      printf '%s\t*r1\n%s\tr1\n%s r1\n%s  \n%s   \n' "$digest" "$digest" "$digest" "$digest" "$digest"
    } >forms
    printf '%s r1\n%s  r1\n%s *r1\n' "$digest" "$digest" "$digest" >single_blank
    printf 'not r1' >'*r1' && cp r1 ' r1'  # the names that the single-blank form reads
    for options in "" --warn --strict; do
      # shellcheck disable=SC2086
      same_check $tool "$tool -c $options forms" -c $options forms
      # shellcheck disable=SC2086
      same_check $tool "$tool -c $options single_blank forms" -c $options single_blank forms
    done
    # A list on standard input cannot name standard input.
    printf '%s  -\n%s  r1\n' "$digest" "$digest" >names_stdin
    check_input=names_stdin same_check $tool "$tool -c of a list on standard input that names -" -c -
    $tool r1 | sed 's/r1$/gone/' >only_missing
    same_output "$tool -c --ignore-missing, nothing verified" "$qeutil" $tool -c --ignore-missing only_missing \
      --- $tool -c --ignore-missing only_missing
    echo "junk" >junk
    same_output "$tool -c without a checksum line" "$qeutil" $tool -c junk --- $tool -c junk
    expect_failure "$tool -c without a checksum line" "no properly formatted checksum lines found" \
      "$qeutil" $tool -c junk
    same_output "$tool -c of a missing list" "$qeutil" $tool -c nolist --- $tool -c nolist
    expect_failure "$tool -c --tag" "meaningless" "$qeutil" $tool -c --tag list
    # Options that do not go together, and those that do: the exit status tells.
    local combination
    for combination in "--tag -t r1" "-t --tag r1" "--tag -t -b r1" "-b -t r1" "-c -b list" "-c -t list" \
      "-c --tag -t list" "--quiet r1" "--strict --warn r1"; do
      # shellcheck disable=SC2086
      same_output "$tool $combination" "$qeutil" $tool $combination --- $tool $combination
    done
    expect_failure "$tool bad option" "unrecognized option '--bogus'" "$qeutil" $tool --bogus
    # Options as the GNU tools parse them: abbreviations, values after "=",
    # bundles, options after operands, "--"; and the parser's messages.
    printf 'dash' >-x
    for combination in "--che list" "list --che" "-c --ignore-miss list" "-cw damaged" "--stat -c damaged" \
      "--qu --check damaged" "r1 --tag r55" "-- -x r1" "-bt r1" "--bogus" "--bogus=1" "--st -c list" "--t r1" \
      "--check=1 list" "--che= list" "-x r1" "-cx list" "--tag= r1" "--help=1" "--ver=1"; do
      # shellcheck disable=SC2086
      same_check $tool "$tool $combination" $combination
    done
    "$qeutil" $tool -c damaged >/dev/null 2>err
    grep -q "^qeutil: $tool: WARNING: 1 computed checksum did NOT match" err || fail "$tool -c: no summary: $(cat err)"
  done
}

# The CRC catalogue's check values and the CRC-32 and Adler-32 of files,
# against what gzip and lzop store for the same data.
checksums() {
  local tsv=$QE_TEST_DATA_DIR/crc_models.tsv
  printf 123456789 >check
  local width poly init refin refout xorout value residue name rest reflected
  while IFS=$'\t' read -r width poly init refin refout xorout value residue name rest; do
    [ "$width" = width ] && continue
    local digits=$(((width + 3) / 4))
    local expected
    expected=$(printf '%0*x  check' $digits $((value)))
    [ "$("$qeutil" crc --model "$name" check)" = "$expected" ] || fail "crc --model $name"
    reflected=()
    [ "$refin" = true ] && reflected=(--reflected)
    [ "$("$qeutil" crc --width "$width" --poly "$poly" --init "${init#0x}" --xorout "$xorout" "${reflected[@]}" check)" \
      = "$expected" ] || fail "crc with the parameters of $name"
    "$qeutil" crc --list | grep -qF "width=$width poly=$poly init=$init refin=$refin refout=$refout xorout=$xorout check=$value name=\"$name\"" \
      || fail "crc --list: no line for $name"
  done <"$tsv"
  [ "$("$qeutil" crc --list | wc -l)" = "$(($(wc -l <"$tsv") - 1))" ] || fail "crc --list: not one line per model"

  for n in 0 1 100 5000 262144 1000003; do random_file "r$n" $n; done
  local f gz
  for f in r*; do
    gz=$(gzip -c "$f" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
    # gzip stores the CRC-32 least significant byte first.
    gz=${gz:6:2}${gz:4:2}${gz:2:2}${gz:0:2}
    [ "$("$qeutil" crc "$f")" = "$gz  $f" ] || fail "crc of $f: $("$qeutil" crc "$f"), gzip says $gz"
    [ "$("$qeutil" crc -m CRC-32 <"$f")" = "$gz  -" ] || fail "crc of standard input"
  done
  # lzop keeps the Adler-32 of a block's data after the block's two sizes;
  # from standard input the header has no name and the first block starts at 38.
  for f in r1 r100 r5000 r262144; do
    local stored
    stored=$(lzop -c <"$f" | od -An -tx1 -j 46 -N 4 | tr -d ' \n')
    [ "$("$qeutil" adler32 "$f")" = "$stored  $f" ] || fail "adler32 of $f: $("$qeutil" adler32 "$f"), lzop says $stored"
  done
  [ "$("$qeutil" adler32 r0)" = "00000001  r0" ] || fail "adler32 of an empty file"
  [ "$("$qeutil" adler32 r1 r1 | wc -l)" = 2 ] || fail "adler32 of two files"

  expect_failure "crc unknown model" "unknown CRC model 'CRC-99'" "$qeutil" crc --model CRC-99 check
  expect_failure "crc model and parameters" "exclude each other" "$qeutil" crc --model CRC-32 --width 8 --poly 7
  expect_failure "crc without poly" "needs --width and --poly" "$qeutil" crc --width 8
  expect_failure "crc width" "--width must be a number from 8 to 32" "$qeutil" crc --width 33 --poly 7
  expect_failure "crc polynomial too wide" "above the width" "$qeutil" crc --width 8 --poly 107
  expect_failure "crc polynomial not hexadecimal" "hexadecimal" "$qeutil" crc --width 8 --poly 0xzz
  expect_failure "crc missing file" "missing: No such file or directory" "$qeutil" crc missing
  expect_failure "adler32 missing file" "missing: No such file or directory" "$qeutil" adler32 r1 missing
}

base64() {
  # qeutil says what made the input invalid; coreutils says only that it is.
  local check_messages='s/^\(base64: invalid input\): .*/\1/'
  local n
  for n in 0 1 2 3 4 5 56 57 58 76 77 1000 65535 65536 65537 1048576; do random_file "r$n" $n; done
  local f w
  for f in r*; do
    same_output "base64 $f" "$qeutil" base64 "$f" --- command base64 "$f"
    command base64 "$f" >"$f.b64"
    same_output "base64 -d $f" "$qeutil" base64 -d "$f.b64" --- command base64 -d "$f.b64"
    cmp -s <("$qeutil" base64 -d "$f.b64") "$f" || fail "base64 -d $f gives back other bytes"
  done
  for w in 0 1 3 4 75 76 77 1000; do
    same_output "base64 -w $w" "$qeutil" base64 -w $w r1000 --- command base64 -w $w r1000
    command base64 -w $w r1000 >wrapped
    same_output "base64 -d of lines of $w" "$qeutil" base64 -d wrapped --- command base64 -d wrapped
  done
  same_output "base64 --wrap=10 stdin" sh -c "'$qeutil' base64 --wrap=10 <r77" --- sh -c "base64 --wrap=10 <r77"
  # A file large enough to be mapped, in windows whose sizes are no multiple
  # of 3, and standard input that starts inside one.
  head -c $((40 * 1048576 + 1)) /dev/urandom >big
  same_output "base64 of a file of several windows" "$qeutil" base64 -w 75 big --- command base64 -w 75 big
  same_output "base64 of standard input from an offset" \
    sh -c "{ dd bs=7777 count=1 of=/dev/null status=none; '$qeutil' base64; wc -c; } <big" \
    --- sh -c "{ dd bs=7777 count=1 of=/dev/null status=none; command base64; wc -c; } <big"
  "$qeutil" base64 big | "$qeutil" base64 -d | cmp -s - big || fail "base64 of a file of several windows, decoded"
  rm big
  same_output "base64 -d -" sh -c "command base64 r65537 | '$qeutil' base64 -d -" --- sh -c "command base64 r65537 | base64 -d -"
  # Texts at the edges of the format: coreutils decides what is valid.
  local text
  for text in 'YQ==' 'YQ' 'YWI' 'Y' 'YQ==YQ==' 'YQ==\nYQ==' 'YWJj\nZGVm\n' 'YW Jj' 'YWJj\r\n' 'YQ=' 'YQ=a' 'YQ===' \
    '====' '=' 'YWJ=' 'YR==' 'YWJjZA' '\n\nYWJj\n\n' 'YW\nJj' 'YQ==\n\n' 'YQ==x' 'YW-J' 'YW_J' 'YWJj\n=' '' '\n'; do
    printf "$text" >edge
    same_output "base64 -d of '$text'" "$qeutil" base64 -d edge --- command base64 -d edge
  done
  printf 'YW*J\njZ!A=\n=' >garbage
  same_output "base64 -d -i" "$qeutil" base64 -d -i garbage --- command base64 -d -i garbage
  # A NUL is a character outside the alphabet like any other: invalid input,
  # with nothing written after it (and skipped with -i, as coreutils skips it).
  for text in '\0\0\0\0YQ==' 'QUJD\0AAAYQ==' 'YQ\0=' 'YWJj\0' '\0' 'YWJjZGVm\nZ2hp\0'; do
    printf "$text" >edge
    same_check base64 "base64 -d of '$text'" -d edge
    same_check base64 "base64 -d -i of '$text'" -d -i edge
  done
  # Random texts over a few characters, valid and not, and encodings one after
  # another with one character replaced: what coreutils writes and says.
  local set=''
  for ((n = 0; n < 16; n++)); do set+='AQYWJjg+/=\n\000 *\r='; done
  local i
  for ((i = 0; i < 150; i++)); do
    head -c $((RANDOM % 41)) /dev/urandom | tr '\000-\377' "$set" >fuzz
    same_check base64 "base64 -d of random text $i ($(od -An -c fuzz | tr -s ' '))" -d fuzz
    same_check base64 "base64 -d -i of random text $i" -d -i fuzz
  done
  for ((i = 0; i < 100; i++)); do
    : >fuzz
    for ((n = RANDOM % 4; n >= 0; n--)); do head -c $((RANDOM % 300)) /dev/urandom | command base64 -w $((RANDOM % 80)) >>fuzz; done
    if ((i % 2)); then
      printf "$(printf '\\%03o' $((RANDOM % 256)))" | dd of=fuzz bs=1 seek=$((RANDOM % ($(stat -c %s fuzz) + 1))) conv=notrunc status=none
    fi
    same_check base64 "base64 -d of encodings one after another $i" -d fuzz
  done
  # Padding, an invalid character or a NUL where one read of the text ends
  # and the next starts.
  local size where
  for size in 49149 49150 49151 49152 49153; do
    head -c $size /dev/urandom | command base64 -w 0 >joined && command base64 r5 >>joined
    same_check base64 "base64 -d of $size bytes and 5 more" -d joined
    for where in 65534 65535 65536 65537; do
      cp joined damaged && printf '\0' | dd of=damaged bs=1 seek=$where conv=notrunc status=none
      same_check base64 "base64 -d of a NUL at $where" -d damaged
    done
  done
  # Options as the GNU tools parse them, and their messages.
  local combination
  for combination in "-di garbage" "--deco r77.b64" "--ignore-g -d garbage" "-w10 r77" "r77 --wr=10" "-w 0 r77" \
    "-- r77" "-w" "--wrap" "--wr" "-x r1" "--decode=1 r1" "--bogus"; do
    # shellcheck disable=SC2086
    same_check base64 "base64 $combination" $combination
  done
  printf 'YWJj YQ==' >bad
  expect_failure "base64 -d invalid" "invalid input: byte 0x20 is not a Base64 character" "$qeutil" base64 -d bad
  expect_failure "base64 missing file" "missing: No such file or directory" "$qeutil" base64 missing
  expect_failure "base64 two files" "extra operand 'r2'" "$qeutil" base64 r1 r2
  expect_failure "base64 wrap" "invalid wrap size: '-1'" "$qeutil" base64 -w -1 r1
  expect_failure "base64 wrap" "invalid wrap size: 'x'" "$qeutil" base64 -w x r1
}

# No file under the final name and no temporary file beside it.
expect_no_output() {
  local what=$1 dir=$2 name=$3
  [ -e "$dir/$name" ] && fail "$what: $dir/$name was left behind"
  [ -n "$(find "$dir" -name ".$name.*" -print -quit)" ] && fail "$what: a temporary file was left in $dir"
}

lzop_files() {
  random_file empty 0
  printf 'hello\n' >small
  random_file random 1000000   # lzop stores incompressible blocks as they are
  text_file text 40000         # about 2.7 MB: eleven blocks
  local f options packed
  for f in empty small random text; do
    for options in -1 -9 "-1 --crc32" "-9 --crc32" "-5"; do
      packed="$f.$(echo "$options" | tr -d ' -').lzo"
      # shellcheck disable=SC2086
      lzop -q $options -c "$f" >"$packed"
      mkdir -p out && rm -f out/*
      "$qeutil" lzop -d "$packed" -o out/plain || fail "lzop -d $packed: $(cat err.f 2>/dev/null)"
      cmp -s out/plain "$f" || fail "lzop -d $packed: other bytes than $f"
      [ "$("$qeutil" lzop -t "$packed")" = "$packed: OK" ] || fail "lzop -t $packed"
    done
  done
  # The default output name drops .lzo; mode and time come from the header.
  lzop -q -9 text -o named.lzo
  cp text named && touch -d '2001-02-03 04:05:06' named && chmod 640 named && rm named.lzo && lzop -q named
  mv named named.orig
  "$qeutil" lzop -d named.lzo || fail "lzop -d named.lzo"
  cmp -s named named.orig || fail "lzop -d named.lzo: other bytes"
  [ "$(stat -c '%a %Y' named)" = "$(stat -c '%a %Y' named.orig)" ] || fail "lzop -d: mode and time not restored"
  # Compressed from a pipe, a file has no mode: the output gets that
  # of a new file, as lzop gives it.
  cat small | lzop -q -c >nomode.lzo
  rm -f nomode.lzop nomode.qeutil
  lzop -q -d nomode.lzo -o nomode.lzop && "$qeutil" lzop -d nomode.lzo -o nomode.qeutil || fail "lzop -d nomode.lzo"
  [ "$(stat -c %a nomode.qeutil)" = "$(stat -c %a nomode.lzop)" ] ||
    fail "lzop -d of a file without a mode: $(stat -c %a nomode.qeutil), lzop gives $(stat -c %a nomode.lzop)"
  expect_failure "lzop -d onto an existing file" "named already exists" "$qeutil" lzop -d named.lzo
  "$qeutil" lzop -d -f named.lzo || fail "lzop -d -f"
  # Two members one after the other decode to both, as lzop decodes them.
  cat small.1.lzo text.9crc32.lzo >both.lzo
  "$qeutil" lzop -d both.lzo -o both || fail "lzop -d of two members"
  cmp -s both <(cat small text) || fail "lzop -d of two members: other bytes"
  "$qeutil" lzop -d small.1.lzo -o - | cmp -s - small || fail "lzop -d -o -"
  "$qeutil" lzop -d - -o fromstdin <small.1.lzo && cmp -s fromstdin small || fail "lzop -d from standard input"
  # -c writes to standard output, as lzop's -c does, file after file.
  local stdout_form
  for stdout_form in "-dc small.1.lzo" "-d --stdout text.9crc32.lzo" "small.1.lzo -cd text.1.lzo" "-dc -"; do
    # shellcheck disable=SC2086
    same_output "lzop $stdout_form" sh -c "'$qeutil' lzop $stdout_form <random.1.lzo" --- sh -c "lzop $stdout_form <random.1.lzo"
  done
  "$qeutil" lzop --help | head -1 | grep -q -- '-d \[-f\]' || fail "lzop --help: the usage does not list -f"
  expect_failure "lzop -c and -o" "-c and -o exclude each other" "$qeutil" lzop -dc small.1.lzo -o x
  local full
  full=$(full_device)
  if [ -n "$full" ]; then
    expect_failure "lzop -t to a full device" "qeutil: lzop: write error: No space left on device" \
      sh -c "'$qeutil' lzop -t small.1.lzo >'$full'"
    expect_failure "lzop -dc to a full device" "qeutil: lzop: write error: No space left on device" \
      sh -c "'$qeutil' lzop -dc small.1.lzo >'$full'"
  fi

  # What is at the output's name: a directory is refused as such; without -f
  # anything else there is kept; with -f a FIFO and a device are written in
  # place and stay what they are, and a link stays and its file is replaced.
  mkdir -p outdir
  expect_failure "lzop -d onto a directory" "cannot write outdir: Is a directory" "$qeutil" lzop -d small.1.lzo -o outdir
  expect_failure "lzop -d -f onto a directory" "cannot write outdir: Is a directory" \
    "$qeutil" lzop -d -f small.1.lzo -o outdir
  mkfifo plain.fifo && ln -sf outdir/target plain.link && echo old >outdir/target
  for f in plain.fifo plain.link; do
    expect_failure "lzop -d onto $f without -f" "$f already exists (-f overwrites it)" "$qeutil" lzop -d small.1.lzo -o $f
  done
  timeout 20 cat plain.fifo >from_fifo &
  "$qeutil" lzop -d -f text.1.lzo -o plain.fifo || fail "lzop -d -f to a FIFO"
  wait
  cmp -s from_fifo text || fail "lzop -d -f to a FIFO: the reader got other bytes"
  [ -p plain.fifo ] || fail "lzop -d -f to a FIFO: no longer a FIFO"
  "$qeutil" lzop -d -f small.1.lzo -o plain.link || fail "lzop -d -f to a link"
  [ "$(readlink plain.link)" = outdir/target ] || fail "lzop -d -f to a link: the link was replaced"
  cmp -s outdir/target small || fail "lzop -d -f to a link: its file holds other bytes"
  if [ -n "$full" ]; then
    expect_failure "lzop -d -f to a full device" "write error on $full: No space left on device" \
      "$qeutil" lzop -d -f small.1.lzo -o "$full"
    [ -c "$full" ] || fail "lzop -d -f to $full: no longer a device"
  fi
  if [ "$(id -u)" = 0 ]; then
    mknod null.dev c 1 3
    "$qeutil" lzop -d -f text.1.lzo -o null.dev || fail "lzop -d -f to a device"
    [ -c null.dev ] && [ "$(stat -c %t:%T null.dev)" = 1:3 ] || fail "lzop -d -f to a device: no longer the device"
  else
    echo "SKIPPED: lzop -d to a device node (making one needs root)"
  fi

  # Damage: each gives a message naming what was wrong, exit status 1 and no output.
  local size
  size=$(stat -c %s text.1.lzo)
  mkdir -p damaged
  damage() {  # damage NAME OFFSET BYTE: a copy of text.1.lzo with one byte replaced
    cp text.1.lzo "damaged/$1.lzo"
    printf "\\x$3" | dd of="damaged/$1.lzo" bs=1 seek="$2" conv=notrunc status=none
  }
  damage header 12 ff         # the library version in the header
  damage magic 1 4d
  damage sizes 46 7f          # the first block's compressed size
  damage checksum 50 00       # the first block's Adler-32 (header 42 bytes: name "text")
  damage data 60 ff           # inside the first block's compressed data
  head -c $((size - 1000)) text.1.lzo >damaged/truncated.lzo
  head -c 30 text.1.lzo >damaged/short.lzo
  cp text.1.lzo damaged/trailing.lzo && printf 'junk' >>damaged/trailing.lzo
  local case message
  while IFS='|' read -r case message; do
    expect_failure "lzop -d damaged/$case" "$message" "$qeutil" lzop -d "damaged/$case.lzo"
    expect_no_output "lzop -d damaged/$case" damaged "$case"
    expect_failure "lzop -t damaged/$case" "$message" "$qeutil" lzop -t "damaged/$case.lzo"
  done <<'CASES'
header|the header's Adler-32 is wrong
magic|not an lzop file
sizes|block 1 (at byte 42): compressed size
checksum|block 1 (at byte 42): the Adler-32 of the uncompressed data is wrong
data|block 1 (at byte 42):
truncated|unexpected end of file
short|unexpected end of file in the header
trailing|trailing data after the end of the compressed data
CASES
  # The real lzop agrees that these files are damaged.
  for case in header magic sizes checksum data truncated short; do
    lzop -t -q "damaged/$case.lzo" 2>/dev/null && fail "lzop itself accepts damaged/$case.lzo"
  done

  expect_failure "lzop missing file" "missing.lzo: No such file or directory" "$qeutil" lzop -d missing.lzo
  expect_failure "lzop no suffix" "does not end in .lzo" "$qeutil" lzop -d small
  expect_failure "lzop -d and -t" "exactly one of -d and -t" "$qeutil" lzop -d -t small.1.lzo
  expect_failure "lzop neither" "exactly one of -d and -t" "$qeutil" lzop small.1.lzo
  expect_failure "lzop -o with two files" "-o goes with -d and a single FILE" "$qeutil" lzop -d a.lzo b.lzo -o x
  expect_failure "lzop no file" "no FILE given" "$qeutil" lzop -d
  expect_failure "lzop output in a missing directory" "cannot create nowhere/x: No such file or directory" "$qeutil" lzop -d small.1.lzo -o nowhere/x

  # Permission bits: an unreadable input and an output directory without
  # write permission, seen by a user who is not root.
  mkdir -p private locked && chmod 777 private && cp small.1.lzo private/ && chmod 755 locked
  if can_run_as_user; then
    chmod 000 private/small.1.lzo
    expect_failure "lzop unreadable file" "Permission denied" as_user "$qeutil" lzop -t private/small.1.lzo
    expect_failure "md5sum unreadable file" "Permission denied" as_user "$qeutil" md5sum private/small.1.lzo
    chmod 644 private/small.1.lzo
    expect_failure "lzop into a read-only directory" "cannot create locked/small: Permission denied" \
      as_user "$qeutil" lzop -d private/small.1.lzo -o locked/small
    expect_no_output "lzop into a read-only directory" locked small
  else
    echo "SKIPPED: permission cases (no unprivileged user to run the tool as)"
  fi
}

numbers() {
  local rescale_cases="
    10 3 4 nearest 8
    10 3 4 toward-zero 7
    10 3 4 away-from-zero 8
    10 3 4 down 7
    10 3 4 up 8
    -10 3 4 nearest -8
    -10 3 4 toward-zero -7
    -10 3 4 away-from-zero -8
    -10 3 4 down -8
    -10 3 4 up -7
    90 1/90 1/1000 nearest 1000
    1 1/3 1/2 nearest 1
    -1 1/3 1/2 nearest -1
    0 1/90000 1/1000 up 0
    9223372036854775807 1/1000 1/1000 nearest 9223372036854775807
    9223372036854775807 2147483647/1 2147483647/1 down 9223372036854775807
    -9223372036854775807 2/1 2/1 down -9223372036854775807
    -67280421310721 274177/1 2/1 up -9223372036854775808"
  local value from to mode expected
  while read -r value from to mode expected; do
    [ -z "$value" ] && continue
    [ "$("$qeutil" rescale --round "$mode" -- "$value" "$from" "$to")" = "$expected" ] \
      || fail "rescale $value $from $to $mode: $("$qeutil" rescale --round "$mode" -- "$value" "$from" "$to" 2>&1)"
  done <<<"$rescale_cases"
  [ "$("$qeutil" rescale -10 3 4 -r zero)" = -7 ] || fail "rescale: a short mode name and a negative value"
  [ "$("$qeutil" rescale 3 1/2 1/3)" = 5 ] || fail "rescale: halves away from zero by default"
  expect_failure "rescale overflow" "does not fit in a signed 64-bit integer" "$qeutil" rescale 9223372036854775807 1/1 1/2
  expect_failure "rescale negative overflow" "does not fit in a signed 64-bit integer" \
    "$qeutil" rescale -r down -- -67280421310721 274177/1 2/1
  expect_failure "rescale bad base" "a time base is N/D" "$qeutil" rescale 1 0/1 1/2
  expect_failure "rescale bad base" "'1/x'" "$qeutil" rescale 1 1/2 1/x
  expect_failure "rescale bad value" "VALUE must be an integer" "$qeutil" rescale 1.5 1/2 1/3
  expect_failure "rescale bad value" "VALUE must be an integer" "$qeutil" rescale -- -9223372036854775808 1/2 1/3
  expect_failure "rescale bad mode" "unknown rounding mode 'sideways'" "$qeutil" rescale 1 1/2 1/3 --round sideways
  expect_failure "rescale operands" "expected VALUE FROM TO" "$qeutil" rescale 1 1/2

  local fraction_cases="
    0.75 100 3/4
    1.5 100 3/2
    -2.5 100 -5/2
    0.1 100 1/10
    0.333 100 1/3
    0.5 1 0/1
    1000000 100 100/1
    -0 100 0/1
    2.5e-1 10 1/4
    7e2 1000 700/1
    .5 10 1/2
    0.33333333333333333333333333 1000 1/3
    1e40 1000 1000/1"
  local limit
  while read -r value limit expected; do
    [ -z "$value" ] && continue
    [ "$("$qeutil" fraction --limit "$limit" -- "$value")" = "$expected" ] \
      || fail "fraction $value --limit $limit: $("$qeutil" fraction --limit "$limit" -- "$value" 2>&1)"
  done <<<"$fraction_cases"
  [ "$("$qeutil" fraction 0.1)" = 1/10 ] || fail "fraction with the default limit"
  expect_failure "fraction not a number" "not a decimal number: 'abc'" "$qeutil" fraction abc
  expect_failure "fraction not a number" "not a decimal number: 'nan'" "$qeutil" fraction nan
  expect_failure "fraction limit" "--limit must be 1 to 2147483647" "$qeutil" fraction 0.5 --limit 0
  expect_failure "fraction limit" "--limit must be 1 to 2147483647" "$qeutil" fraction 0.5 --limit 2147483648
}

pixel_formats() {
  local out
  out=$("$qeutil" pixfmt) || fail "pixfmt: exit status $?"
  [ "$(echo "$out" | wc -l)" = 68 ] || fail "pixfmt: not a heading and 67 rows"
  [ "$(echo "$out" | awk 'NR > 1 { print $1 }' | tr '\n' ' ')" = "$(seq -s ' ' 0 66) " ] || fail "pixfmt: identifiers not 0 to 66 in order"
  # Rows whose values the published table gives (bits per pixel: the
  # documented examples and plain sums of depths).
  local row
  while read -r row; do
    [ -z "$row" ] && continue
    echo "$out" | tr -s ' ' | sed 's/^ //' | grep -qxF "$row" || fail "pixfmt: no row '$row'"
  done <<'ROWS'
0 yuv420p 3 12 2x2 -
6 yuv410p 3 9 4x4 -
9 monow 1 1 1x1 bit-packed
11 pal8 1 8 1x1 palette
15 xvmcmc 0 0 1x1 hw-surface
36 vdpau_h264 0 0 2x2 hw-surface
35 yuva420p 4 20 2x2 -
43 rgb565be 3 16 1x1 big-endian
66 y400a 2 16 1x1 -
ROWS
  # One format in detail, found as qe_get_pix_fmt finds it.
  out=$("$qeutil" pixfmt rgb565be) || fail "pixfmt rgb565be: exit status $?"
  [[ $out == "rgb565be: identifier 43, 3 components, 16 bits per pixel"* ]] || fail "pixfmt rgb565be: $out"
  [[ $out == *"flags: big-endian"* ]] || fail "pixfmt rgb565be: no flags line"
  [ "$(echo "$out" | tail -n 3 | tr -s ' ' | sed 's/^ //')" = "$(printf '0 0 2 -1 3 5\n1 0 2 0 5 6\n2 0 2 0 0 5')" ] ||
    fail "pixfmt rgb565be: components: $out"
  [[ $("$qeutil" pixfmt rgb32) == "bgra (as rgb32): identifier 30, 4 components"* ]] || fail "pixfmt rgb32"
  [[ $("$qeutil" pixfmt gray16) == "gray16le (as gray16): identifier 32, 1 component,"* ]] || fail "pixfmt gray16"
  [[ $("$qeutil" pixfmt monob) == *"(step and offset in bits; shift unused)"* ]] || fail "pixfmt monob: bit-packed"
  [[ $("$qeutil" pixfmt vaapi_vld) == *"no components: the pixels live in a hardware surface" ]] || fail "pixfmt vaapi_vld"
  expect_failure "pixfmt unknown format" "unknown pixel format 'RGB24'" "$qeutil" pixfmt RGB24
  expect_failure "pixfmt two names" "expected at most one NAME" "$qeutil" pixfmt rgb24 bgr24
  expect_failure "pixfmt options without extract" "go with extract" "$qeutil" pixfmt rgb24 --size 2x2

  # extract, byte for byte: a 2x2 rgb24 frame and its three images, one of
  # them alone, from a file and from standard input.
  printf '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c' >rgb.raw
  "$qeutil" pixfmt extract --format rgb24 --size 2x2 rgb.raw -o rgb.pgm || fail "pixfmt extract rgb24"
  local c
  for c in 0 1 2; do
    printf "P5\n2 2\n255\n\\x0$((c + 1))\\x0$((c + 4))\\x0$((c + 7))\\x$(printf %02x $((c + 10)))" >expected.pgm
    cmp -s rgb.c$c.pgm expected.pgm || fail "pixfmt extract rgb24: component $c differs"
  done
  "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c 2 - -o blue.pgm <rgb.raw && cmp -s blue.pgm rgb.c2.pgm ||
    fail "pixfmt extract -c 2 from standard input"
  [ -e blue.c2.pgm ] && fail "pixfmt extract -c: a numbered name for one image"
  "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c 0 rgb.raw -o - | cmp -s - rgb.c0.pgm || fail "pixfmt extract -o -"
  # gray16be: maxval 65535 and big-endian samples; an existing image is replaced.
  printf '\x01\x02\xff\xfe' >gray.raw
  echo old >gray.pgm
  "$qeutil" pixfmt extract -f gray16be -s 1x2 gray.raw -o gray.pgm || fail "pixfmt extract gray16be"
  printf 'P5\n1 2\n65535\n\x01\x02\xff\xfe' | cmp -s - gray.pgm || fail "pixfmt extract gray16be: other bytes"

  # Errors: a message, status 1 and no image left.
  head -c 15 /dev/zero >yuv.raw
  while IFS='|' read -r what message args; do
    [ -z "$what" ] && continue
    rm -f out.pgm out.c*.pgm
    # shellcheck disable=SC2086
    expect_failure "pixfmt extract: $what" "$message" "$qeutil" pixfmt extract $args
    expect_no_output "pixfmt extract: $what" . out.pgm
    expect_no_output "pixfmt extract: $what" . out.c0.pgm
  done <<'CASES'
unknown format|unknown pixel format 'yuv999p'|-f yuv999p -s 4x4 yuv.raw -o out.pgm
hardware surface|cannot extract vdpau_h264: its pixels live in a hardware surface|-f vdpau_h264 -s 4x4 yuv.raw -o out.pgm
size zero|--size must be WxH with W and H from 1 to 65536: '0x4'|-f yuv420p -s 0x4 yuv.raw -o out.pgm
size too large|--size must be WxH with W and H from 1 to 65536: '4x65537'|-f yuv420p -s 4x65537 yuv.raw -o out.pgm
size without x|--size must be WxH|-f yuv420p -s 16 yuv.raw -o out.pgm
size with a sign|--size must be WxH|-f yuv420p -s +4x4 yuv.raw -o out.pgm
size not a number|--size must be WxH|-f yuv420p -s 4xfour yuv.raw -o out.pgm
file too short|yuv.raw holds 15 bytes, but a 4x4 yuv420p frame takes 24 bytes (planes of 16 + 4 + 4)|-f yuv420p -s 4x4 yuv.raw -o out.pgm
file too long|yuv.raw holds 15 bytes, but a 2x2 yuv420p frame takes 6 bytes (planes of 4 + 1 + 1)|-f yuv420p -s 2x2 yuv.raw -o out.pgm
palette missing|a 3x5 pal8 frame takes 1039 bytes (planes of 15 + a palette of 1024)|-f pal8 -s 3x5 yuv.raw -o out.pgm
unknown component|unknown component '3': yuv420p has components 0 to 2 (Y, U, V)|-f yuv420p -s 3x3 -c 3 yuv.raw -o out.pgm
letter of no component|unknown component 'R': yuv420p has components 0 to 2 (Y, U, V)|-f yuv420p -s 3x3 -c R yuv.raw -o out.pgm
component not a number|unknown component 'UV': yuv420p has components 0 to 2 (Y, U, V)|-f yuv420p -s 3x3 -c UV yuv.raw -o out.pgm
component of a gray format|unknown component '1': gray has only component 0 (Y)|-f gray -s 3x5 -c 1 yuv.raw -o out.pgm
letter of a format without letters|unknown component 'Y': pal8 has only component 0|-f pal8 -s 3x5 -c Y yuv.raw -o out.pgm
output a directory|cannot write .: Is a directory|-f rgb24 -s 5x1 yuv.raw -c 0 -o .
missing raw file|missing.raw: No such file or directory|-f gray16le -s 3x5 missing.raw -o out.pgm
no raw file|extract needs a RAWFILE|-f yuv420p -s 4x4 -o out.pgm
two raw files|extract reads one RAWFILE|-f yuv420p -s 4x4 yuv.raw yuv.raw -o out.pgm
no format|extract needs --format and --size|-s 4x4 yuv.raw -o out.pgm
no size|extract needs --format and --size|-f yuv420p yuv.raw -o out.pgm
no output|extract needs -o OUT.pgm|-f yuv420p -s 4x4 yuv.raw
several images to standard output|-o - writes one image: choose it with --component|-f rgb24 -s 5x1 yuv.raw -o -
output in a missing directory|cannot create nowhere/out.c0.pgm: No such file or directory|-f rgb24 -s 5x1 yuv.raw -o nowhere/out.pgm
CASES
  # From a pipe the size shows only at the end, when the images are written
  # already: they go, and nothing is left.
  rm -f out.c*.pgm
  expect_failure "pixfmt extract: pipe too short" "standard input holds 15 bytes, but a 4x4 yuv420p frame takes 24" \
    sh -c "cat yuv.raw | '$qeutil' pixfmt extract -f yuv420p -s 4x4 - -o out.pgm"
  expect_failure "pixfmt extract: pipe too long" "standard input holds more than 6 bytes, but a 2x2 yuv420p frame takes 6" \
    sh -c "cat yuv.raw | '$qeutil' pixfmt extract -f yuv420p -s 2x2 - -o out.pgm"
  for c in 0 1 2; do expect_no_output "pixfmt extract from a pipe" . out.c$c.pgm; done
  # Standard output gets an image only when the whole frame was read.
  expect_failure "pixfmt extract -o -: pipe too short" "standard input holds 15 bytes" \
    sh -c "cat yuv.raw | '$qeutil' pixfmt extract -f yuv420p -s 4x4 -c 0 - -o - >short.pgm"
  [ -s short.pgm ] && fail "pixfmt extract -o -: a short frame wrote $(stat -c %s short.pgm) bytes"

  # Components by their letters: those of the name in an RGB format, Y, U,
  # V and A in a YUV format.
  local letter
  for letter in R:0 g:1 B:2; do
    "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c "${letter%:*}" rgb.raw -o - | cmp -s - "rgb.c${letter#*:}.pgm" ||
      fail "pixfmt extract rgb24 -c ${letter%:*}"
  done
  "$qeutil" pixfmt extract -f bgr24 -s 2x2 -c B rgb.raw -o - | cmp -s - rgb.c0.pgm || fail "pixfmt extract bgr24 -c B"
  "$qeutil" pixfmt extract -f argb -s 3x1 -c A rgb.raw -o - | cmp -s - <(printf 'P5\n3 1\n255\n\x01\x05\x09') ||
    fail "pixfmt extract argb -c A"
  head -c 24 /dev/urandom >yuv24.raw
  "$qeutil" pixfmt extract -f yuv420p -s 4x4 yuv24.raw -o yuv.pgm || fail "pixfmt extract yuv420p"
  for letter in Y:0 U:1 v:2; do
    "$qeutil" pixfmt extract -f yuv420p -s 4x4 --component="${letter%:*}" yuv24.raw -o - | cmp -s - "yuv.c${letter#*:}.pgm" ||
      fail "pixfmt extract yuv420p -c ${letter%:*}"
  done
  # nv21 has the entry of nv12, but its chroma pairs start with V: V names
  # component 1, the first byte of a pair.
  "$qeutil" pixfmt extract -f nv21 -s 4x4 yuv24.raw -o nv21.pgm || fail "pixfmt extract nv21"
  for letter in Y:0 V:1 u:2; do
    "$qeutil" pixfmt extract -f nv21 -s 4x4 -c "${letter%:*}" yuv24.raw -o - | cmp -s - "nv21.c${letter#*:}.pgm" ||
      fail "pixfmt extract nv21 -c ${letter%:*}"
  done

  # What is at the output's name decides how it is written: a FIFO gets the
  # image and stays a FIFO, a link stays and its file gets the image (and
  # keeps its mode), a device stays a device.
  mkfifo image.fifo
  timeout 20 cat image.fifo >from_fifo.pgm &
  "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c 1 rgb.raw -o image.fifo || fail "pixfmt extract to a FIFO"
  wait
  cmp -s from_fifo.pgm rgb.c1.pgm || fail "pixfmt extract to a FIFO: the reader got other bytes"
  [ -p image.fifo ] || fail "pixfmt extract to a FIFO: no longer a FIFO"
  mkdir -p images && echo old >images/target.pgm && chmod 600 images/target.pgm && ln -sf images/target.pgm link.pgm
  "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c 2 rgb.raw -o link.pgm || fail "pixfmt extract to a link"
  [ "$(readlink link.pgm)" = images/target.pgm ] || fail "pixfmt extract to a link: the link was replaced"
  cmp -s images/target.pgm rgb.c2.pgm || fail "pixfmt extract to a link: its file holds other bytes"
  [ "$(stat -c %a images/target.pgm)" = 600 ] || fail "pixfmt extract to a link: mode $(stat -c %a images/target.pgm)"
  local full
  full=$(full_device)
  if [ -n "$full" ]; then
    expect_failure "pixfmt extract to a full device" "cannot write $full: No space left on device" \
      "$qeutil" pixfmt extract -f rgb24 -s 2x2 -c 0 rgb.raw -o "$full"
    [ -c "$full" ] || fail "pixfmt extract to $full: no longer a device"
  fi
  if [ "$(id -u)" = 0 ]; then
    mknod null.pgm c 1 3
    "$qeutil" pixfmt extract -f rgb24 -s 2x2 rgb.raw -o null.pgm -c 0 || fail "pixfmt extract to a device"
    [ -c null.pgm ] && [ "$(stat -c %t:%T null.pgm)" = 1:3 ] || fail "pixfmt extract to a device: no longer the device"
  else
    echo "SKIPPED: pixfmt extract to a device node (making one needs root)"
  fi

  mkdir -p private locked && chmod 777 private && chmod 755 locked
  if can_run_as_user; then
    expect_failure "pixfmt extract into a read-only directory" "cannot create locked/out.c0.pgm: Permission denied" \
      as_user "$qeutil" pixfmt extract -f rgb24 -s 5x1 yuv.raw -o locked/out.pgm
    expect_no_output "pixfmt extract into a read-only directory" locked out.c0.pgm
  else
    echo "SKIPPED: the read-only directory (no unprivileged user to run the tool as)"
  fi
}

random_numbers() {
  local out
  out=$("$qeutil" random seed) || fail "random seed: exit status $?"
  [[ $out =~ ^[0-9]+$ ]] && [ "$out" -le 4294967295 ] || fail "random seed: '$out'"
  "$qeutil" random gauss 1001 --seed 42 >a || fail "random gauss --seed 42"
  "$qeutil" random gauss 1001 -s 42 >b
  cmp -s a b || fail "random gauss: the same seed gave other numbers"
  [ "$(wc -l <a)" = 1001 ] || fail "random gauss 1001: $(wc -l <a) lines"
  "$qeutil" random gauss 1001 --seed 43 >c
  cmp -s a c && fail "random gauss: seeds 42 and 43 gave the same numbers"
  "$qeutil" random gauss 10 >d && "$qeutil" random gauss 10 >e || fail "random gauss without a seed"
  [ "$(wc -l <d)" = 10 ] || fail "random gauss 10 without a seed: $(wc -l <d) lines"
  cmp -s d e && fail "random gauss: two runs without a seed gave the same numbers"
  # The standard normal distribution: mean 0, variance 1, 68.3 % within one
  # standard deviation (bounds of several standard errors at 200000 numbers).
  "$qeutil" random gauss 200000 --seed 7 | awk '
    { n++; s += $1; q += $1 * $1; if ($1 > -1 && $1 < 1) inside++ }
    END {
      m = s / n; v = q / n - m * m; f = inside / n
      if (m < -0.01 || m > 0.01 || v < 0.98 || v > 1.02 || f < 0.678 || f > 0.688) {
        printf "mean %f variance %f within one %f\n", m, v, f; exit 1
      }
    }' || fail "random gauss: not standard normal"
  while IFS='|' read -r what message args; do
    [ -z "$what" ] && continue
    # shellcheck disable=SC2086
    expect_failure "random: $what" "$message" "$qeutil" random $args
  done <<'CASES'
nothing|expected 'seed' or 'gauss N'|
unknown word|expected 'seed' or 'gauss N', not 'uniform'|uniform 5
seed with an operand|seed takes no operand|seed 5
seed with --seed|--seed goes with gauss|seed --seed 5
no N|gauss needs one N|gauss
two Ns|gauss needs one N|gauss 1 2
N negative|N must be a whole number from 0 to 1000000000: '-1'|gauss -- -1
N too large|N must be a whole number from 0 to 1000000000: '1000000001'|gauss 1000000001
N not a number|N must be a whole number from 0 to 1000000000: '5x'|gauss 5x
seed negative|--seed must be 0 to 4294967295: '-1'|gauss 5 --seed -1
seed too large|--seed must be 0 to 4294967295: '4294967296'|gauss 5 --seed 4294967296
seed not a number|--seed must be 0 to 4294967295: '0x10'|gauss 5 --seed 0x10
CASES
  local full
  full=$(full_device)
  if [ -n "$full" ]; then
    expect_failure "random gauss to a full device" "write error" sh -c "'$qeutil' random gauss 100000 --seed 1 >'$full'"
    expect_failure "random seed to a full device" "write error" sh -c "'$qeutil' random seed >'$full'"
  fi
}

general() {
  local full
  full=$(full_device)
  local out
  out=$("$qeutil" --version)
  [[ $out == "qeutil 50.15.1"* ]] || fail "--version: $out"
  [[ $out == *"configuration: --disable-asm"* ]] || fail "--version without the configuration: $out"
  [[ $out == *"licence: MIT License"* ]] || fail "--version without the licence: $out"
  "$qeutil" --help | grep -q '^  lzop ' || fail "--help does not list the subcommands"
  local command
  for command in $("$qeutil" --help | sed -n 's/^  \([a-z0-9]*\)  .*/\1/p'); do
    out=$("$qeutil" "$command" --help) || fail "$command --help: exit status $?"
    [[ $out == "Usage: qeutil $command"* ]] || fail "$command --help: $out"
    [[ $out == *"--help"* ]] || fail "$command --help does not list --help"
    expect_failure "$command with an unknown option" "qeutil: $command: unrecognized option '--no-such-option'" \
      "$qeutil" "$command" --no-such-option
    grep -qF "Try 'qeutil $command --help'" err.f || fail "$command: no pointer to --help"
    "$qeutil" help "$command" >help.out && cmp -s help.out <("$qeutil" "$command" --help) ||
      fail "help $command is not $command --help"
    [ "$("$qeutil" "$command" --vers)" = "$("$qeutil" --version)" ] || fail "$command --version"
    if [ -n "$full" ]; then
      local flag
      for flag in --help --version; do
        expect_failure "$command $flag to a full device" "qeutil: $command: write error: No space left on device" \
          sh -c "'$qeutil' $command $flag >'$full'"
      done
    fi
  done
  "$qeutil" help >help.out && cmp -s help.out <("$qeutil" --help) || fail "help is not --help"
  [ "$("$qeutil" --he)" = "$("$qeutil" --help)" ] && [ "$("$qeutil" --vers)" = "$("$qeutil" --version)" ] ||
    fail "the tool's options abbreviated"
  expect_failure "help of an unknown subcommand" "qeutil: help: unknown subcommand 'frobnicate'" \
    "$qeutil" help frobnicate
  # The command that a message points to works, for help's own mistakes too.
  local args pointer
  for args in "help frobnicate" "help lzop extra" "help -x" "--bogus" "frobnicate"; do
    # shellcheck disable=SC2086
    "$qeutil" $args >/dev/null 2>err.f
    pointer=$(sed -n "s/^Try 'qeutil\(.*\)' for .*/\1/p" err.f)
    # shellcheck disable=SC2086
    [ -n "$pointer" ] && [ "$("$qeutil" $pointer 2>&1)" = "$("$qeutil" --help)" ] || fail "qeutil $args points to 'qeutil$pointer': $(cat err.f)"
  done
  [ "$("$qeutil" help --help)" = "$("$qeutil" --help)" ] || fail "help --help is not the overview"
  "$qeutil" --bogus >/dev/null 2>err.f && fail "an unknown option of the tool: exit status 0"
  grep -qx "qeutil: unrecognized option '--bogus'" err.f || fail "an unknown option of the tool: $(cat err.f)"
  if [ -n "$full" ]; then
    for flag in --help --version; do
      "$qeutil" $flag >"$full" 2>err.f && fail "qeutil $flag to a full device: exit status 0"
      grep -qx "qeutil: write error: No space left on device" err.f || fail "qeutil $flag to a full device: $(cat err.f)"
    done
    expect_failure "rescale to a full device" "qeutil: rescale: write error" sh -c "'$qeutil' rescale 1 1/2 1/3 >'$full'"
    expect_failure "fraction to a full device" "qeutil: fraction: write error" sh -c "'$qeutil' fraction 0.5 >'$full'"
  fi
  "$qeutil" >/dev/null 2>&1 && fail "no subcommand: exit status 0"
  "$qeutil" frobnicate >/dev/null 2>err.f && fail "unknown subcommand: exit status 0"
  grep -q "unknown subcommand 'frobnicate'" err.f || fail "unknown subcommand: $(cat err.f)"
  # Progress is drawn only on a terminal: with standard error redirected, nothing.
  random_file r 100000
  "$qeutil" sha256sum --progress r >/dev/null 2>err.f && [ ! -s err.f ] || fail "--progress wrote to a file"
  # On a terminal (a pseudo-terminal from script(1)), the bar and the throughput
  # are drawn on standard error and cleared at the end.
  if command -v script >/dev/null; then
    script -qec "head -c 400000000 /dev/zero | '$qeutil' sha256sum --progress" /dev/null </dev/null >tty.out 2>&1
    grep -q 'MB/s' tty.out || fail "--progress on a terminal drew nothing: $(head -c 300 tty.out)"
    tr -d '\r' <tty.out | grep -q -- '  -$' || fail "--progress on a terminal: no digest line"
    script -qec "'$qeutil' sha256sum r" /dev/null </dev/null >tty.out 2>&1
    grep -q 'MB/s' tty.out && fail "a progress bar without --progress"
  fi
  # Write errors are reported, not lost.
  if [ -n "$full" ]; then
    expect_failure "md5sum to a full device" "write error" sh -c "'$qeutil' md5sum r >'$full'"
    expect_failure "base64 to a full device" "write error" sh -c "'$qeutil' base64 r >'$full'"
  fi
}

case $group in
  hashsum | checksums | base64 | lzop_files | numbers | pixel_formats | random_numbers | general) $group ;;
  *) echo "unknown group $group"; exit 2 ;;
esac
if [ $failures -gt 0 ]; then
  echo "$group: $failures failures"
  exit 1
fi
echo "$group: passed"
