#!/bin/sh
# Times each language benchmark in bench/lang as a Vantor program and as the
# same program for Lua 5.4, and prints the table (milliseconds, ns per
# executed Vantor instruction, Lua time, ratio Lua / ours: above 1 is faster).
# Usage: bench/run_lang_bench.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/lang_bench
[ -x "$bench" ] || { echo "build the lang_bench target first (ninja -C $build lang_bench)" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 1; }

best_of() {  # best of 3 wall times in ms of a command
    best=""
    for _ in 1 2 3; do
        t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
        t=$(( (t1 - t0) / 1000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

printf '| %-10s | %10s | %14s | %9s | %10s | %6s |\n' benchmark "ours (ms)" instructions "ns/instr" "Lua (ms)" ratio
printf '|%s|%s|%s|%s|%s|%s|\n' ------------ ------------ ---------------- ----------- ------------ --------
for name in int_loop float_loop strings arrays fib; do
    ours_best=""; count=0; per=0
    for _ in 1 2 3; do
        set -- $("$bench" "$root/bench/lang/$name.vtr")
        if [ -z "$ours_best" ] || awk "BEGIN{exit !($1 < $ours_best)}"; then ours_best=$1; count=$2; per=$3; fi
    done
    lua_us=$(best_of lua5.4 "$root/bench/lang/$name.lua")
    lua_ms=$(awk "BEGIN{printf \"%.1f\", $lua_us / 1000}")
    ratio=$(awk "BEGIN{printf \"%.2f\", $lua_ms / $ours_best}")
    printf '| %-10s | %10.1f | %14s | %9.2f | %10s | %6s |\n' "$name" "$ours_best" "$count" "$per" "$lua_ms" "$ratio"
done
