#!/usr/bin/env bash
# make bench: the whole launcher against curl on one large file from nginx on 127.0.0.1.
#
#   scripts/bench.sh [BUILD_DIR] [--mib N] [--rounds N]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
shift || true
case "$build" in /*) ;; *) build="$here/$build" ;; esac

if [ ! -x "$build/MorvelT_actual" ]; then
    echo "bench: $build/MorvelT_actual is missing; build it first (make bench does)" >&2
    exit 1
fi
exec python3 "$here/bench/e2e/against_curl.py" "$build/MorvelT_actual" "$@"
