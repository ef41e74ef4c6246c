#!/usr/bin/env bash
# Failure cases of the host and the file writers that need a shell: full disks,
# read-only files, signals, links. Usage: safety_case.sh VANTOR MODE WORK
# Exit 0 passes, 77 skips (with a message), anything else fails.
set -u
VANTOR=$1 MODE=$2 WORK=$3
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
fail() { echo "FAIL ($MODE): $*" >&2; exit 1; }
skip() { echo "SKIP ($MODE): $*"; exit 77; }
run() { "$VANTOR" run --headless --clock virtual "$@"; }
# expect STATUS STDERR-PATTERN command...: status and a line of standard error.
expect() {
    local status=$1 pattern=$2; shift 2
    local err rc
    err=$("$@" 2>&1 >/dev/null); rc=$?
    [ "$rc" = "$status" ] || fail "'$*' exited $rc, not $status: $err"
    [[ "$err" == *"$pattern"* ]] || fail "'$*' said '$err', not '$pattern'"
}

case $MODE in
full_disk)
    # Every writer on a full file system: the old file stays whole.
    [ "$(id -u)" = 0 ] || skip "needs root to mount a small tmpfs"
    mkdir disk
    mount -t tmpfs -o size=2m tmpfs disk 2>/dev/null || skip "cannot mount a tmpfs here"
    trap 'cd / && umount "$WORK/disk"' EXIT
    printf 'dim a(9)\nfor i = 0 to 9 : a(i) = i : next i\nsave array "disk/old.dat", a()\nend\n' > small.vtr
    run small.vtr || fail "cannot save the first array"
    printf 'print "hi"\n' > prog.vtr
    "$VANTOR" compile prog.vtr -o disk/prog.img || fail "cannot write the first image"
    run --frames 1 --screenshot disk/shot.bmp prog.vtr || fail "cannot write the first screenshot"
    cp disk/old.dat old.dat; cp disk/prog.img prog.img; cp disk/shot.bmp shot.bmp
    dd if=/dev/zero of=disk/filler bs=4k 2>/dev/null
    printf 'dim a(200000)\nsave array "disk/old.dat", a()\nprint "not reached"\nend\n' > big.vtr
    expect 0 "File could not be loaded" run big.vtr
    cmp -s old.dat disk/old.dat || fail "SAVE ARRAY on a full disk changed the old file"
    printf 'dim a$(20000)\nfor i = 0 to 20000 : a$(i) = "0123456789" : next i\nsave array "disk/old.dat", a$()\nend\n' > strings.vtr
    expect 0 "File could not be loaded" run strings.vtr
    cmp -s old.dat disk/old.dat || fail "SAVE ARRAY of strings on a full disk changed the old file"
    expect 1 "cannot write the screenshot" run --frames 1 --screenshot disk/shot.bmp prog.vtr
    cmp -s shot.bmp disk/shot.bmp || fail "--screenshot on a full disk changed the old picture"
    for i in $(seq 1 40000); do echo "a = a + b"; done > long.vtr
    expect 1 "cannot write" "$VANTOR" compile long.vtr -o disk/prog.img
    cmp -s prog.img disk/prog.img || fail "compile on a full disk changed the old image"
    [ -z "$(ls -A disk | grep -v -e '^old.dat$' -e '^prog.img$' -e '^shot.bmp$' -e '^filler$')" ] \
        || fail "temporary files left behind: $(ls -A disk)"
    ;;
no_replace)
    # SAVE ARRAY never replaces a directory or a read-only file; DELETE FILE
    # never deletes a read-only file (root included).
    mkdir EMPTYDIR
    printf 'keep\r\n' > locked.dat; chmod 0444 locked.dat
    cat > prog.vtr <<'VTR'
dim a(3)
if cl$() = "dir" then save array "EMPTYDIR", a()
if cl$() = "locked" then save array "locked.dat", a()
delete file "LOCKED.DAT"
print "deleted: "; 1 - file exist("locked.dat")
end
VTR
    expect 0 "File could not be loaded" run prog.vtr dir
    [ -d EMPTYDIR ] || fail "SAVE ARRAY replaced an empty directory"
    expect 0 "File could not be loaded" run prog.vtr locked
    [ "$(cat locked.dat)" = $'keep\r' ] || fail "SAVE ARRAY replaced a read-only file"
    out=$(run --echo prog.vtr none) || fail "DELETE FILE run failed"
    [ "$out" = "deleted: 0" ] || fail "DELETE FILE of a read-only file: '$out'"
    [ -f locked.dat ] || fail "DELETE FILE deleted a read-only file"
    # A writable file is still replaced, and a link is replaced, not followed.
    printf 'old' > target.dat; ln -s target.dat link.dat
    printf 'dim a(1)\nsave array "link.dat", a()\nend\n' > link.vtr
    run link.vtr || fail "SAVE ARRAY over a link failed"
    [ "$(cat target.dat)" = old ] || fail "SAVE ARRAY wrote through a symbolic link"
    [ "$(stat -c %s link.dat)" = 8 ] && [ ! -L link.dat ] || fail "SAVE ARRAY did not replace the link"
    ;;
inputs)
    # Outputs that are inputs, directories as programs or scripts.
    printf 'print "hi"\n' > a.vtr; cp a.vtr a.orig; mkdir d.vtr; ln -s a.vtr same.vtr
    expect 1 "is the source file" "$VANTOR" compile a.vtr -o a.vtr
    expect 1 "is the source file" "$VANTOR" compile a.vtr -o same.vtr
    expect 1 "is the source file" "$VANTOR" build a.vtr -o same.vtr
    printf 'data' > m.bin
    expect 1 "is the media file" "$VANTOR" build a.vtr -o m.bin --media m.bin
    cmp -s a.vtr a.orig && [ "$(cat m.bin)" = data ] || fail "an input was overwritten"
    expect 1 "is a directory" run d.vtr
    expect 1 "is a directory" "$VANTOR" compile d.vtr -o out.img
    expect 1 "is a directory" "$VANTOR" build d.vtr -o game
    expect 2 "is a directory" run --input d.vtr a.vtr
    [ ! -e out.img ] && [ ! -e game ] || fail "an output was written for a directory"
    expect 1 "cannot write the screenshot no-such-dir/s.bmp" run --screenshot no-such-dir/s.bmp a.vtr
    expect 1 "cannot write the screenshot d.vtr" run --screenshot d.vtr a.vtr
    ;;
packs)
    # Only `vantor` itself is the driver: a damaged game or a renamed runtime says what is wrong.
    printf 'print "hi"\nend\n' > g.vtr
    "$VANTOR" build g.vtr -o game || fail "build failed"
    head -c -3 game > damaged; chmod +x damaged
    expect 1 "media pack is damaged" ./damaged
    cp "$VANTOR" renamed
    expect 1 "carries no media pack" ./renamed run g.vtr
    expect 0 "" ./game
    ;;
demo_frame)
    # The headless demo writes its frame to a fresh file and never through a planted link.
    mkdir tmp; printf 'precious' > precious; ln -s "$WORK/precious" tmp/vantor-demo.bmp
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$WORK/tmp" "$VANTOR" 2>/dev/null) || fail "demo failed"
    [ "$(cat precious)" = precious ] || fail "the demo wrote through a planted link"
    shot=${out##*its last frame is }
    [ -f "$shot" ] && [ ! -L "$shot" ] && [ "$(head -c 2 "$shot")" = BM ] || fail "no fresh frame: '$out'"
    ;;
signals)
    # No temp directory is left by any terminating signal at any time.
    set -m   # background jobs of a script otherwise start with SIGINT and SIGQUIT ignored
    mkdir tmp
    printf 'do\nsync\nloop\n' > loop.vtr
    check() {   # check PID LABEL: the process ends and the temp root is empty again
        local i
        for i in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$1" 2>/dev/null && { kill -9 "$1"; fail "$2: the process did not end"; }
        wait "$1"
        local left; left=$(ls -A tmp)
        [ -z "$left" ] || fail "$2 left $left"
    }
    for sig in TERM INT HUP QUIT USR1 ALRM; do
        for delay in 0.05 0.1 0.25 1; do
            TMPDIR="$WORK/tmp" "$VANTOR" run --headless loop.vtr >/dev/null 2>&1 & pid=$!
            sleep "$delay"; kill -s "$sig" "$pid"
            check "$pid" "SIG$sig after $delay s"
        done
    done
    for delay in 0.05 0.25 1; do   # two in a row, as timeout sends them
        TMPDIR="$WORK/tmp" "$VANTOR" run --headless loop.vtr >/dev/null 2>&1 & pid=$!
        sleep "$delay"; kill -TERM "$pid"; kill -TERM "$pid"
        check "$pid" "two SIGTERMs after $delay s"
    done
    # A directory of a process that died without cleaning up goes at the next start;
    # one of a live process and one without a pid file stay.
    mkdir tmp/vantor-dead tmp/vantor-live tmp/vantor-nopid
    sh -c 'exit 0' & dead=$!; wait $dead
    echo $dead > tmp/vantor-dead/pid; echo $$ > tmp/vantor-live/pid
    TMPDIR="$WORK/tmp" "$VANTOR" run --headless --clock virtual --frames 1 loop.vtr || fail "run failed"
    [ ! -e tmp/vantor-dead ] && [ -d tmp/vantor-live ] && [ -d tmp/vantor-nopid ] \
        || fail "stale directories: $(ls -A tmp)"
    ;;
cli)
    # Every subcommand answers --help on standard output; a bad value names itself.
    for cmd in "" run build compile dis; do
        out=$("$VANTOR" $cmd --help 2>/dev/null) || fail "'vantor $cmd --help' exited $?"
        [[ "$out" == usage:* ]] || fail "'vantor $cmd --help' printed '$out'"
    done
    [[ "$("$VANTOR" run --help)" == *"CL\$()"* ]] || fail "run help does not name CL\$()"
    printf 'print "hi"\n' > a.vtr
    expect 2 "--frames needs a positive number of frames, got -3" run --frames -3 a.vtr
    expect 2 "--clock needs virtual or real, got fast" "$VANTOR" run --clock fast a.vtr
    ;;
*) fail "unknown mode" ;;
esac
exit 0
