#!/usr/bin/env bash
# Installs, builds, then runs a Vantor program (the default demo when none is given).
# Usage: scripts/run.sh [PROGRAM [ARGS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what the runtime needs: the packages of the toolchain and the runtime and
# the vantor target (tests, benchmarks and the 32-bit glbridge are built by the
# tests). Progress goes to standard error, so a program's output stays its own.
echo "run.sh: preparing the runtime (packages, configure, build)" >&2
VANTOR_PACKAGE_LISTS="base runtime" VANTOR_TARGETS=vantor "$root/scripts/setup.sh" Release >&2
echo "run.sh: starting" >&2
exe="$root/build/release/vantor"
if [ $# -eq 0 ]; then
  exec "$exe"
fi
exec "$exe" run "$@"
