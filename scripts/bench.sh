#!/usr/bin/env bash
# make bench: the HTTP client's and the window's own benchmarks, the retry schedule against a herd of
# launchers that fail together, the client against curl over http and https, then the whole launcher
# against curl on one large file from nginx on 127.0.0.1, what retrying and resuming cost it, then the cost
# of the minisign check on 1 GiB.
#
#   scripts/bench.sh [BUILD_DIR] [--rounds N] [--no-big] [--mib N ...] [--schemes http https]
#       (the launcher-against-curl run's options: a 3 GiB file is taken when the disk has room for it,
#       --no-big leaves it out, in the resume section too)
#   MORVEL_BENCH_BASELINE=PATH: another build of the launcher, measured beside this one in the resume
#       section (one from before retrying and resuming, say)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
shift || true
case "$build" in /*) ;; *) build="$here/$build" ;; esac

if [ ! -x "$build/MorvelT_actual" ]; then
    echo "bench: $build/MorvelT_actual is missing; build it first (make bench does)" >&2
    exit 1
fi
for bench in "$build/bench/http/http_bench" "$build/bench/window/window_bench"; do
    if [ -x "$bench" ]; then
        echo "== $(basename "$bench")"
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$bench"
        echo
    fi
done
if [ -x "$build/bench/retry/herd_bench" ]; then
    echo "== the retry schedule against a herd of 100,000 launchers"
    "$build/bench/retry/herd_bench"
    echo
fi
if [ -x "$build/bench/http/fetch_once" ]; then
    echo "== the client against curl, http and https"
    python3 "$here/bench/http/against_curl.py" "$build/bench/http/fetch_once"
    echo
fi
echo "== the launcher against curl"
python3 "$here/bench/e2e/against_curl.py" "$build/MorvelT_actual" "$@"
echo
echo "== resume"
resume=()
for arg in "$@"; do
    if [ "$arg" = --no-big ]; then resume+=(--no-big); fi
done
if [ -n "${MORVEL_BENCH_BASELINE:-}" ]; then resume+=(--baseline "$MORVEL_BENCH_BASELINE"); fi
python3 "$here/bench/e2e/resume_bench.py" "$build/MorvelT_actual" "${resume[@]}"
echo
echo "== the minisign check on 1 GiB, against no check and minisign -V"
exec python3 "$here/bench/e2e/minisign_check.py" "$build/MorvelT_actual"
