#!/usr/bin/env python3
"""The whole launcher against curl, fetching the same file from nginx on 127.0.0.1.

For each size (16 and 256 MiB; 3 GiB as well with --big), in turns and each in a fresh folder:
  - the launcher (offscreen), timed from the request's arrival at the server (nginx's access log) to
    the process's exit, less the window's fixed pause of 1 s after the body; so neither its start delay
    nor its start-up counts, and the program needs no knob for the benchmark;
  - `curl -s -o FILE`;
  - `curl -s -o FILE` followed by `sync FILE`: the same durable work as the launcher, which flushes the
    file to disk before it renames it into place.
Prints medians, ranges, ratios and peak memory (/usr/bin/time -v), and checks every file fetched.

    against_curl.py PROGRAM [--rounds 3] [--big] [--mib N ...]
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable  # noqa: E402

PAUSE_AFTER_BODY_S = 1.0
RUN_TIMEOUT_S = 900
# The body is a script that does nothing, so that starting the fetched file is harmless and quick.
HEADER = b"#!/bin/true\n"
MEMORY_GOAL_MIB = 32


def peak_rss_mib(time_output):
    with open(time_output) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1]) / 1024
    raise RuntimeError(f"no peak memory in {time_output}")


def make_file(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        f.write(HEADER)
        left = size - len(HEADER)
        while left:
            # Each MiB differs from the last, so that a block written twice or out of place shows.
            chunk = block[:min(left, len(block))]
            f.write(chunk)
            left -= len(chunk)
            block = block[1:] + block[:1]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big", action="store_true", help="add a 3 GiB file (one round)")
    parser.add_argument("--mib", type=int, nargs="*", default=[16, 256])
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    top = tempfile.mkdtemp(prefix="morvel-bench-")
    served = os.path.join(top, "served")
    os.makedirs(served)
    sizes = [(mib, args.rounds) for mib in args.mib] + ([(3072, 1)] if args.big else [])
    for mib, _ in sizes:
        make_file(os.path.join(served, f"bench{mib}.bin"), mib * 1024 * 1024)
    try:
        server = LoopbackNginx(served, os.path.join(top, "nginx"))
        server.start()
    except NginxUnavailable as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    time_output = os.path.join(top, "time.txt")

    def in_fresh_folder(command, remote, target):
        """Runs command in a new folder; returns (wall seconds, peak MiB, end time), checking the file."""
        work = tempfile.mkdtemp(dir=top)
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-v", "-o", time_output] + command, cwd=work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=RUN_TIMEOUT_S)
        ended, wall = time.time(), time.monotonic() - start
        fetched = os.path.join(work, target)
        same = os.path.exists(fetched) and filecmp.cmp(fetched, os.path.join(served, remote), shallow=False)
        subprocess.run(["rm", "-rf", work])
        if result.returncode != 0 or not same:
            raise RuntimeError(f"{command[0]} did not fetch {remote} whole (exit status {result.returncode})")
        return wall, peak_rss_mib(time_output), ended

    def launcher(remote):
        target = remote.split(".")[0] + ".exe"
        _, peak, ended = in_fresh_folder([program, server.url(), remote], remote, target)
        arrived = [r["arrived"] for r in server.requests() if r["request"].split()[1].endswith("/" + remote)]
        return ended - arrived[-1] - PAUSE_AFTER_BODY_S, peak

    def curl(remote, then_sync):
        command = f'curl -s -o bench.exe "{server.url("/" + remote)}"' + (" && sync bench.exe" if then_sync else "")
        wall, peak, _ = in_fresh_folder(["sh", "-c", command], remote, "bench.exe")
        return wall, peak

    results = {}
    try:
        for mib, rounds in sizes:
            remote = f"bench{mib}.bin"
            runs = {"launcher": [], "curl": [], "curl+sync": []}
            order = [("launcher", lambda: launcher(remote)), ("curl", lambda: curl(remote, False)),
                     ("curl+sync", lambda: curl(remote, True))]
            print(f"{mib} MiB, {rounds} round(s):")
            for i in range(rounds):
                # Rotate which goes first, so that none always meets the warmer page cache.
                for name, run in order[i % 3:] + order[:i % 3]:
                    runs[name].append(run())
                    seconds, peak = runs[name][-1]
                    print(f"  round {i + 1}  {name:10} {seconds:7.3f} s  {peak:7.1f} MiB peak")
            results[mib] = runs
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", top])

    def summary(values):
        return statistics.median(values), min(values), max(values)

    print()
    print("Launcher: from the request's arrival to its exit, less the 1 s pause; curl: the whole command.")
    print(f"{'size':>8} {'program':10} {'median s':>9} {'range s':>15} {'peak MiB':>9}")
    for mib, runs in results.items():
        for name, values in runs.items():
            median, low, high = summary([s for s, _ in values])
            peak = max(p for _, p in values)
            print(f"{mib:>5} MiB {name:10} {median:9.3f} {low:7.3f}-{high:<7.3f} {peak:9.1f}")
    print()
    print("Ratios of medians (goals: 256 MiB at most 1.0 of curl+sync and 2.0 of curl; 16 MiB at most 2.0 of "
          f"curl; peak memory at most {MEMORY_GOAL_MIB} MiB for every size):")
    for mib, runs in results.items():
        launched = statistics.median(s for s, _ in runs["launcher"])
        plain = statistics.median(s for s, _ in runs["curl"])
        synced = statistics.median(s for s, _ in runs["curl+sync"])
        peak = max(p for _, p in runs["launcher"])
        print(f"{mib:>5} MiB  launcher / curl {launched / plain:5.2f}   launcher / curl+sync "
              f"{launched / synced:5.2f}   launcher peak {peak:5.1f} MiB "
              f"({'within' if peak <= MEMORY_GOAL_MIB else 'over'} {MEMORY_GOAL_MIB})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
