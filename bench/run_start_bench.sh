#!/bin/sh
# Whole-process start-up: `vantor run --headless` of an empty program image
# (compiled beforehand), against `lua5.4 -e ''` and `luajit -joff -e ''`.
# Prints the processor time (user + system, ms) and the minor page faults per
# run, from one /usr/bin/time -v over twenty runs (the shell that starts them
# included), and the peak resident size (MiB) of the largest run. The runs
# read a WIN.INI that already names the graphics card, as every run after a
# machine's first does; the last row is a machine's first run (no WIN.INI:
# the graphics-card test makes a GL context), for comparison. Further build
# directories (say an older build to compare with) get a row of their own,
# measured in the same run as the peers.
# Usage: bench/run_start_bench.sh [BUILD_DIR [OTHER_BUILD_DIR...]]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vantor=$build/vantor
runs=20
[ -x "$vantor" ] || { echo "build the vantor target first (ninja -C $build vantor)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'end\n' >"$tmp/empty.vtr"
"$vantor" compile "$tmp/empty.vtr" -o "$tmp/empty.img"
mkdir -p "$tmp/config/vantor"
printf '[VantorStateData]\nBEST3DCARD=Primary Display Driver\nBEST3DDEPTH=16\n' >"$tmp/config/vantor/win.ini"
export XDG_CONFIG_HOME="$tmp/config"

measure() {  # "cpu_ms faults peak_mib": processor time and minor faults per run, averaged over $runs runs in one
             # /usr/bin/time -v (its own figures have 10 ms steps), and the largest peak;
             # with FIRST_RUN set, every run starts without settings
    /usr/bin/time -v -o "$tmp/time.txt" sh -c 'n=$1; shift; i=0
        while [ $i -lt $n ]; do
            [ -z "${FIRST_RUN:-}" ] || rm -rf "$XDG_CONFIG_HOME/vantor"
            "$@" >/dev/null 2>&1 </dev/null; i=$((i + 1))
        done' sh $runs "$@" || true
    awk -F': ' -v runs=$runs '/User time|System time/ {s += $2}
        /Minor .*page faults/ {f = $2}
        /Maximum resident set size/ {m = $2}
        END {printf "%.1f %d %.1f\n", s * 1000 / runs, f / runs, m / 1024}' "$tmp/time.txt"
}

printf '| %-32s | %8s | %6s | %10s |\n' "process" "cpu (ms)" "faults" "peak (MiB)"
printf '|%s|%s|%s|%s|\n' ---------------------------------- ---------- -------- ------------
row() {
    label=$1; shift
    set -- $(measure "$@")
    printf '| %-32s | %8s | %6s | %10s |\n' "$label" "$1" "$2" "$3"
}
row "vantor run --headless (empty)" "$vantor" run --headless "$tmp/empty.img"
[ $# -gt 0 ] && shift
for other in "$@"; do
    [ -x "$other/vantor" ] || { echo "no vantor in $other" >&2; exit 1; }
    row "$(basename "$other"): run --headless (empty)" "$other/vantor" run --headless "$tmp/empty.img"
done
row "lua5.4 -e ''" lua5.4 -e ''
row "luajit -joff -e ''" luajit -joff -e ''
FIRST_RUN=1 XDG_CONFIG_HOME="$tmp/first" row "vantor, first run (no WIN.INI)" "$vantor" run --headless "$tmp/empty.img"
