#!/usr/bin/env bash
# Installs, builds, then runs a Vantor program (the default demo when none is given).
# Usage: scripts/run.sh [PROGRAM [ARGS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" Release >/dev/null
exe="$root/build/release/vantor"
if [ $# -eq 0 ]; then
  exec "$exe"
fi
exec "$exe" run "$@"
