#!/usr/bin/env python3
"""The whole launcher against curl, fetching the same file from nginx on 127.0.0.1, over http and https.

For each scheme and size (16 and 256 MiB, and 3 GiB when the disk has room for it), in turns and each
in a fresh folder:
  - the launcher (offscreen), timed from the request's arrival at the server (nginx's access log) to
    the process's exit, less the window's fixed pause of 1 s after the body; so neither its start delay
    nor its start-up counts, and the program needs no knob for the benchmark;
  - `curl -s -o FILE`;
  - `curl -s -o FILE` followed by `sync FILE`: the same durable work as the launcher, which flushes the
    file to disk before it renames it into place.
https uses a certificate made for the run, trusted through SSL_CERT_FILE by the launcher and --cacert by
curl. Prints medians, ranges, ratios, peak memory (/usr/bin/time -v) and the page cache the fetched file
still holds after the run (fincore), and checks every file fetched.

    against_curl.py PROGRAM [--rounds 3] [--mib N ...] [--big | --no-big] [--schemes http https]
"""

import argparse
import contextlib
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable, make_test_authority  # noqa: E402

PAUSE_AFTER_BODY_S = 1.0
RUN_TIMEOUT_S = 900
# The body is a script that does nothing, so that starting the fetched file is harmless and quick.
HEADER = b"#!/bin/true\n"
BIG_MIB = 3072
# The served file and one fetched copy at a time, and room for the system besides.
BIG_ROOM_BYTES = (2 * BIG_MIB + 2048) << 20
MEMORY_GOAL_MIB = 32
CACHE_GOAL_MIB = 64
# The most the launcher may take, as a share of curl followed by sync, by scheme and from which size on.
TIME_GOALS = {"http": (16, 1.1), "https": (256, 1.2)}
PROGRAMS = ("launcher", "curl", "curl+sync")


def peak_rss_mib(time_output):
    with open(time_output) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1]) / 1024
    raise RuntimeError(f"no peak memory in {time_output}")


def cached_mib(path):
    """The page cache the file holds, in MiB (fincore from util-linux)."""
    out = subprocess.run(["fincore", "-b", "-n", "-o", "RES", path], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) / (1 << 20)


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


def summary(values):
    return statistics.median(values), min(values), max(values)


class Bench:
    def __init__(self, program, top, served):
        self.program = program
        self.top = top
        self.served = served
        self.time_output = os.path.join(top, "time.txt")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.env.pop("SSL_CERT_DIR", None)
        self.authority = None

    def in_fresh_folder(self, command, remote, target):
        """Runs command in a new folder; returns (wall seconds, peak MiB, cached MiB, end time), checking
        the file."""
        work = tempfile.mkdtemp(dir=self.top)
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-v", "-o", self.time_output] + command, cwd=work,
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT_S)
        ended, wall = time.time(), time.monotonic() - start
        fetched = os.path.join(work, target)
        try:
            cached = cached_mib(fetched) if os.path.exists(fetched) else 0.0
            same = os.path.exists(fetched) and filecmp.cmp(fetched, os.path.join(self.served, remote),
                                                           shallow=False)
        finally:
            subprocess.run(["rm", "-rf", work])
        if result.returncode != 0 or not same:
            raise RuntimeError(f"{command[0]} did not fetch {remote} whole (exit status {result.returncode})")
        return wall, peak_rss_mib(self.time_output), cached, ended

    def launcher(self, server, remote):
        target = remote.split(".")[0] + ".exe"
        _, peak, cached, ended = self.in_fresh_folder([self.program, server.url(), remote], remote, target)
        arrived = [r["arrived"] for r in server.requests() if r["request"].split()[1].endswith("/" + remote)]
        return ended - arrived[-1] - PAUSE_AFTER_BODY_S, peak, cached

    def curl(self, server, remote, then_sync):
        trust = f'--cacert "{self.authority}" ' if server.tls else ""
        command = (f'curl -s {trust}-o bench.exe "{server.url("/" + remote)}"'
                   + (" && sync bench.exe" if then_sync else ""))
        wall, peak, cached, _ = self.in_fresh_folder(["sh", "-c", command], remote, "bench.exe")
        return wall, peak, cached

    def size(self, server, mib, rounds):
        remote = f"bench{mib}.bin"
        runs = {name: [] for name in PROGRAMS}
        order = [("launcher", lambda: self.launcher(server, remote)),
                 ("curl", lambda: self.curl(server, remote, False)),
                 ("curl+sync", lambda: self.curl(server, remote, True))]
        print(f"{server.scheme} {mib} MiB, {rounds} round(s):", flush=True)
        for i in range(rounds):
            # Rotate which goes first, so that none always meets the warmer page cache.
            for name, run in order[i % 3:] + order[:i % 3]:
                runs[name].append(run())
                seconds, peak, cached = runs[name][-1]
                print(f"  round {i + 1}  {name:10} {seconds:7.3f} s  {peak:7.1f} MiB peak  {cached:7.1f} MiB cached",
                      flush=True)
        return runs


def print_results(results):
    print()
    print("Launcher: from the request's arrival to its exit, less the 1 s pause; curl: the whole command.")
    print("Cached: the page cache the fetched file held right after the run (median, max).")
    print(f"{'scheme':6} {'size':>8} {'program':10} {'median s':>9} {'range s':>15} {'peak MiB':>9} {'cached MiB':>15}")
    for (scheme, mib), runs in results.items():
        for name, values in runs.items():
            median, low, high = summary([s for s, _, _ in values])
            peak = max(p for _, p, _ in values)
            cached = [c for _, _, c in values]
            print(f"{scheme:6} {mib:>5} MiB {name:10} {median:9.3f} {low:7.3f}-{high:<7.3f} {peak:9.1f} "
                  f"{statistics.median(cached):7.1f} {max(cached):7.1f}")
    print()
    print(f"Ratios of medians. Goals: at most {TIME_GOALS['http'][1]} of curl+sync over http, "
          f"{TIME_GOALS['https'][1]} over https from {TIME_GOALS['https'][0]} MiB; peak memory at most "
          f"{MEMORY_GOAL_MIB} MiB; at most {CACHE_GOAL_MIB} MiB cached after a {BIG_MIB} MiB run.")
    for (scheme, mib), runs in results.items():
        launched = statistics.median(s for s, _, _ in runs["launcher"])
        plain = statistics.median(s for s, _, _ in runs["curl"])
        synced = statistics.median(s for s, _, _ in runs["curl+sync"])
        peak = max(p for _, p, _ in runs["launcher"])
        cached = max(c for _, _, c in runs["launcher"])
        from_mib, goal = TIME_GOALS[scheme]
        verdicts = [f"memory {'within' if peak <= MEMORY_GOAL_MIB else 'OVER'}"]
        if mib >= from_mib:
            verdicts.append(f"time {'within' if launched / synced <= goal else 'OVER'}")
        if mib >= BIG_MIB:
            verdicts.append(f"cache {'within' if cached <= CACHE_GOAL_MIB else 'OVER'}")
        print(f"{scheme:6} {mib:>5} MiB  launcher / curl {launched / plain:5.2f}   launcher / curl+sync "
              f"{launched / synced:5.2f}   peak {peak:5.1f} MiB   cached {cached:6.1f} MiB   "
              f"({', '.join(verdicts)})")


def add_file_options(parser):
    """The options that choose the big file and the schemes."""
    big = parser.add_mutually_exclusive_group()
    big.add_argument("--big", action="store_true", help=f"add a {BIG_MIB} MiB file even when the disk looks short")
    big.add_argument("--no-big", action="store_true", help=f"leave out the {BIG_MIB} MiB file")
    parser.add_argument("--schemes", nargs="+", choices=["http", "https"], default=["http", "https"])


def with_big_file(sizes, args, top, room_needed=BIG_ROOM_BYTES):
    """sizes, with BIG_MIB added when --big asks for it, or when the disk of top has room_needed and --no-big
    does not leave it out."""
    room = shutil.disk_usage(top).free
    if args.big or (not args.no_big and room >= room_needed):
        return sizes + [BIG_MIB]
    if not args.no_big:
        print(f"bench: {room >> 20} MiB free in {top}, {room_needed >> 20} needed: no {BIG_MIB} MiB file")
    return sizes


# What ends a bench with a word rather than a trace: nginx missing, a run that failed or hung.
BENCH_FAILURES = (NginxUnavailable, RuntimeError, subprocess.TimeoutExpired)


@contextlib.contextmanager
def bench_folder(prefix):
    """A new folder for a bench's files, and a list for the servers it starts: the servers are stopped and
    the folder removed at the end."""
    top = tempfile.mkdtemp(prefix=prefix)
    servers = []
    try:
        yield top, servers
    finally:
        for server in servers:
            server.stop()
        subprocess.run(["rm", "-rf", top])


def serve(top, sizes, schemes, servers):
    """Writes a file of each size in MiB as served/benchMIB.bin under top, and starts an nginx on them for
    each scheme, added to servers for the caller to stop; returns the served folder and the authority that
    https is trusted through (None without https)."""
    served = os.path.join(top, "served")
    os.makedirs(served)
    for mib in sizes:
        make_file(os.path.join(served, f"bench{mib}.bin"), mib * 1024 * 1024)
    authority = cert = key = None
    if "https" in schemes:
        authority, cert, key = make_test_authority(top)
    for scheme in schemes:
        server = LoopbackNginx(served, os.path.join(top, "nginx-" + scheme),
                               tls=(cert, key) if scheme == "https" else None)
        server.start()
        servers.append(server)
    return served, authority


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mib", type=int, nargs="*", default=[16, 256])
    add_file_options(parser)
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    with bench_folder("morvel-bench-") as (top, servers):
        sizes = with_big_file(list(args.mib), args, top)
        try:
            served, authority = serve(top, sizes, args.schemes, servers)
            bench = Bench(program, top, served)
            if authority:
                bench.authority = authority
                bench.env["SSL_CERT_FILE"] = authority
            results = {}
            for server in servers:
                for mib in sizes:
                    results[(server.scheme, mib)] = bench.size(server, mib, args.rounds)
        except BENCH_FAILURES as e:
            print(f"bench: {e}", file=sys.stderr)
            return 1
    print_results(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
