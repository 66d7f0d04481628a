#!/usr/bin/env python3
"""The whole launcher against curl, fetching the same large file from nginx on 127.0.0.1.

Runs the launcher (offscreen) and `curl -o FILE` in turns, each in a fresh folder, under /usr/bin/time -v,
and prints their wall times, the launcher's time with its fixed waits taken out (4 s before the request,
1 s after the body is read), the ratio of that to curl's, and the peak memory of both.

    against_curl.py PROGRAM [--mib 256] [--rounds 3]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable  # noqa: E402

REMOTE_NAME = "bench.bin"
TARGET = "bench.exe"
FIXED_WAITS_S = 4.0 + 1.0  # the start delay and the pause after the one body read
RUN_TIMEOUT_S = 600
# The body is a script that does nothing, so that starting the fetched file is harmless and quick.
HEADER = b"#!/bin/true\n"


def peak_rss_kib(time_output):
    with open(time_output) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1])
    raise RuntimeError(f"no peak memory in {time_output}")


def timed(command, cwd, env, time_output):
    """Runs command under /usr/bin/time -v; returns (wall seconds, peak RSS in KiB, exit status)."""
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-v", "-o", time_output] + command, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=RUN_TIMEOUT_S)
    return time.monotonic() - start, peak_rss_kib(time_output), result.returncode


def make_file(path, size):
    with open(path, "wb") as f:
        f.write(HEADER)
        left = size - len(HEADER)
        while left:
            chunk = os.urandom(min(left, 1 << 20))
            f.write(chunk)
            left -= len(chunk)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = args.mib * 1024 * 1024

    top = tempfile.mkdtemp(prefix="morvel-bench-")
    served = os.path.join(top, "served")
    os.makedirs(served)
    make_file(os.path.join(served, REMOTE_NAME), size)
    make_file(os.path.join(served, "small.bin"), 1024)

    try:
        server = LoopbackNginx(served, os.path.join(top, "nginx"))
        server.start()
    except NginxUnavailable as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    time_output = os.path.join(top, "time.txt")
    program_runs, curl_runs = [], []

    def run_program(remote_name, expected_size):
        work = tempfile.mkdtemp(dir=top)
        wall, rss, status = timed([args.program, server.url(), remote_name], work, env, time_output)
        target = os.path.join(work, remote_name.split(".")[0] + ".exe")
        got = os.path.getsize(target) if os.path.exists(target) else 0
        subprocess.run(["rm", "-rf", work])
        if status != 0 or got != expected_size:
            raise RuntimeError(f"the launcher did not fetch the file (exit status {status}, "
                               f"{got} of {expected_size} bytes written)")
        return wall, rss

    def run_curl():
        work = tempfile.mkdtemp(dir=top)
        wall, rss, status = timed(["curl", "-sS", "-o", TARGET, server.url("/" + REMOTE_NAME)], work, env,
                                  time_output)
        got = os.path.getsize(os.path.join(work, TARGET))
        subprocess.run(["rm", "-rf", work])
        if status != 0 or got != size:
            raise RuntimeError(f"curl did not fetch the file (exit status {status})")
        return wall, rss

    try:
        print(f"Fetching one {args.mib} MiB file from nginx on 127.0.0.1:{server.port}, "
              f"{args.rounds} rounds, launcher and curl in turns")
        for i in range(args.rounds):
            # Alternate which goes first, so that neither always meets the warmer page cache.
            order = [("launcher", lambda: program_runs.append(run_program(REMOTE_NAME, size))),
                     ("curl", lambda: curl_runs.append(run_curl()))]
            for name, run in (order if i % 2 == 0 else order[::-1]):
                run()
                wall, rss = (program_runs if name == "launcher" else curl_runs)[-1]
                print(f"  round {i + 1}  {name:8}  {wall:7.2f} s wall  {rss / 1024:7.1f} MiB peak")
        small_wall, small_rss = run_program("small.bin", 1024)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", top])

    program_wall = statistics.median(w for w, _ in program_runs)
    program_transfer = program_wall - FIXED_WAITS_S
    curl_wall = statistics.median(w for w, _ in curl_runs)
    program_peak = max(r for _, r in program_runs) / 1024
    curl_peak = max(r for _, r in curl_runs) / 1024
    ratio = program_transfer / curl_wall
    # The same run on a 1 KiB file leaves start-up and exit, so the difference is the transfer alone.
    small_overhead = small_wall - FIXED_WAITS_S
    transfer_ratio = (program_wall - small_wall) / curl_wall
    memory_goal = args.mib + 64

    def row(label, value, unit="", note=""):
        print(f"  {label:40} {value:8.2f} {unit:4} {note}".rstrip())

    print()
    print(f"Medians of {args.rounds} runs, {args.mib} MiB file:")
    row("launcher, whole run", program_wall, "s")
    row(f"launcher, fixed waits ({FIXED_WAITS_S:.0f} s) taken out", program_transfer, "s")
    row("curl -o FILE", curl_wall, "s")
    row("ratio launcher / curl", ratio, "", "(goal: at most 2)")
    row("launcher on a 1 KiB file, waits taken out", small_overhead, "s", "(start-up and exit)")
    row("ratio, start-up and exit taken out too", transfer_ratio)
    row("launcher peak memory", program_peak, "MiB", f"(goal: at most {memory_goal} MiB)")
    row("curl peak memory", curl_peak, "MiB")
    row("launcher peak memory, 1 KiB file", small_rss / 1024, "MiB")
    print("  (the launcher also flushes the file to disk before renaming it; curl does not)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
