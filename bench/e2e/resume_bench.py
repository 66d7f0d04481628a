#!/usr/bin/env python3
"""What retrying and resuming cost the whole launcher, against nginx on 127.0.0.1.

  - Broken link: 1 GiB through a relay (scripts/loopback_relay.py) that resets each connection after
    128 MiB from the server, against the same file through a relay that lets it through: the time from the
    first request's arrival at nginx to the exit, less the window's pause of 1 s after the body and less
    the waits between tries (the record's "waited X s", printed apart); and the body bytes nginx sent for
    the run (its log) against the file's size.
  - Killed: a run killed with SIGKILL once its partial file holds 90% of 1 GiB, then a run let to end: the
    bytes nginx sent that run, as a share of the file.
  - Uninterrupted: 256 MiB and 3 GiB (when the disk has room for it), http and https: time as above and
    peak memory (/usr/bin/time -v), of this build and, with --baseline, of another build of the launcher
    (one from before retrying and resuming, say), in turns.

Every file installed is compared with the one served.

    resume_bench.py PROGRAM [--baseline PROGRAM] [--rounds 3] [--big | --no-big] [--schemes http https]
"""

import argparse
import filecmp
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from against_curl import (BENCH_FAILURES, BIG_ROOM_BYTES, PAUSE_AFTER_BODY_S, RUN_TIMEOUT_S,  # noqa: E402
                          add_file_options, bench_folder, peak_rss_mib, serve, with_big_file)
from loopback_relay import LoopbackRelay  # noqa: E402

MIB = 1 << 20
BROKEN_MIB = 1024
CUT_EVERY = 128 * MIB
KILLED_AT = 0.9
SENT_GOAL = 1.02  # the bytes that reached the launcher's side in a broken run, as a share of the file
REFETCH_GOAL = 0.12  # the run after the kill, as a share of the file
UNINTERRUPTED_MIB = 256
RECORD_PREFIX = "MorvelT_actual: "


def record_of(errors):
    lines = [line for line in errors.decode(errors="replace").splitlines() if line.startswith(RECORD_PREFIX)]
    return lines[-1][len(RECORD_PREFIX):] if lines else ""


def waited_s(record):
    return sum(float(s) for s in re.findall(r"waited ([0-9]+\.[0-9]) s", record))


def tries(record):
    match = re.search(r"after ([0-9]+) tries", record)
    return int(match.group(1)) if match else 1


class Bench:
    def __init__(self, top, served):
        self.top = top
        self.served = served
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for name in list(self.env):
            if name.lower().endswith("_proxy") or name == "SSL_CERT_DIR":
                del self.env[name]
        self.time_output = os.path.join(top, "time.txt")

    def start(self, program, url, remote, work):
        """A run to be killed."""
        return subprocess.Popen([program, url, remote], cwd=work, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_to_end(self, program, url, remote, work, timed=False):
        """A run let to end: the time it ended and its record, having checked the file it installed."""
        command = [program, url, remote]
        if timed:
            command = ["/usr/bin/time", "-v", "-o", self.time_output] + command
        result = subprocess.run(command, cwd=work, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT_S)
        ended = time.time()
        record = record_of(result.stderr)
        installed = os.path.join(work, remote.split(".")[0] + ".exe")
        whole = os.path.exists(installed) and filecmp.cmp(installed, os.path.join(self.served, remote), shallow=False)
        if result.returncode != 0 or not whole:
            raise RuntimeError(f"the run did not install {remote} whole: {record or result.returncode}")
        return ended, record

    def run(self, program, server, url, remote, timed=False):
        """One run in a fresh folder: (seconds from the first request to the exit less the pause and the
        waits, waits, body bytes nginx sent, peak MiB or None, record)."""
        work = tempfile.mkdtemp(dir=self.top)
        since = time.time()
        try:
            ended, record = self.run_to_end(program, url, remote, work, timed)
        finally:
            subprocess.run(["rm", "-rf", work])
        mine = requests_since(server, remote, since)
        waits = waited_s(record)
        seconds = ended - mine[0]["arrived"] - PAUSE_AFTER_BODY_S - waits
        return seconds, waits, sent(mine), peak_rss_mib(self.time_output) if timed else None, record

    def killed_then_resumed(self, program, server, remote):
        """A run killed once its partial file holds KILLED_AT of the file, then one let to end in the same
        folder: (byte the second asked from, body bytes nginx sent it, its record)."""
        size = os.path.getsize(os.path.join(self.served, remote))
        work = tempfile.mkdtemp(dir=self.top)
        try:
            process = self.start(program, server.url(), remote, work)
            deadline = time.monotonic() + RUN_TIMEOUT_S
            try:
                while partial_size(work) < KILLED_AT * size:
                    if process.poll() is not None or time.monotonic() > deadline:
                        raise RuntimeError("the run to be killed ended, or took too long, before 90% of the file")
                    time.sleep(0.001)
            finally:
                process.kill()
                process.wait()
            since = time.time()
            _, record = self.run_to_end(program, server.url(), remote, work)
        finally:
            subprocess.run(["rm", "-rf", work])
        mine = requests_since(server, remote, since)
        asked = re.fullmatch(r"bytes=([0-9]+)-", mine[0]["range"])
        return int(asked.group(1)) if asked else 0, sent(mine), record


def partial_size(work):
    sizes = [os.path.getsize(os.path.join(work, n)) for n in os.listdir(work) if ".new-" in n and "partial" not in n]
    return max(sizes, default=0)


def requests_since(server, remote, since):
    mine = [r for r in server.requests() if r["request"].split()[1].endswith("/" + remote) and r["arrived"] >= since]
    if not mine:
        raise RuntimeError(f"no request for {remote} reached nginx")
    return sorted(mine, key=lambda r: r["arrived"])


def sent(requests):
    return sum(int(r["body_bytes_sent"]) for r in requests)


def spread(values):
    return f"{statistics.median(values):8.3f} {min(values):7.3f}-{max(values):<7.3f}"


def broken_link(bench, program, nginx, rounds):
    remote = f"bench{BROKEN_MIB}.bin"
    size = os.path.getsize(os.path.join(bench.served, remote))
    cuts = [CUT_EVERY] * ((size - 1) // CUT_EVERY)
    runs = {"uninterrupted": [], f"reset every {CUT_EVERY // MIB} MiB": []}
    print(f"{BROKEN_MIB} MiB through the relay, http, {rounds} round(s):", flush=True)
    for i in range(rounds):
        for name, relay_cuts in zip(runs, ([], cuts)):
            with LoopbackRelay(nginx.port, relay_cuts) as relay:
                seconds, waits, nginx_sent, _, record = bench.run(program, nginx, f"http://127.0.0.1:{relay.port}",
                                                                  remote)
                passed = sum(c.body for c in relay.connections())
            runs[name].append((seconds, waits, tries(record), nginx_sent / size, passed / size))
            print(f"  round {i + 1}  {name:22} {seconds:7.3f} s  waited {waits:4.1f} s  {tries(record)} tries  "
                  f"nginx sent {nginx_sent / size:6.4f}x  the relay passed on {passed / size:6.4f}x", flush=True)
    print()
    print("Broken link: from the first request's arrival to the exit, less the 1 s pause at the end and less the")
    print("waits between tries; each failed try also ends with that 1 s pause, less in the next column.")
    print(f"{'1 GiB through the relay':24} {'median s':>8} {'range s':>15} {'waited s':>8} {'tries':>5} "
          f"{'less pauses s':>13} {'nginx sent':>10} {'relay passed':>12}")
    for name, values in runs.items():
        most = max(v[2] for v in values)
        median = statistics.median(v[0] for v in values)
        print(f"{name:24} {spread([v[0] for v in values])} {statistics.median(v[1] for v in values):8.1f} "
              f"{most:5} {median - (most - 1) * PAUSE_AFTER_BODY_S:13.3f} {max(v[3] for v in values):9.4f}x "
              f"{max(v[4] for v in values):11.4f}x")
    whole, broken = (statistics.median(v[0] for v in values) for values in runs.values())
    broken_runs = list(runs.values())[1]
    pauses = (max(v[2] for v in broken_runs) - 1) * PAUSE_AFTER_BODY_S
    passed = max(v[4] for v in broken_runs)
    print(f"broken / uninterrupted {broken / whole:5.2f} waits excluded, {(broken - pauses) / whole:5.2f} pauses "
          "excluded too")
    # What was still in nginx's and the relay's socket buffers at a cut is lost to any client; what the
    # relay passed on is what the launcher's resuming costs.
    print(f"the relay passed on at most {passed:6.4f}x the file (goal at most {SENT_GOAL}x: "
          f"{'within' if passed <= SENT_GOAL else 'OVER'}); nginx sent {max(v[3] for v in broken_runs):6.4f}x, "
          "the rest was in nginx's and the relay's socket buffers at the cuts")
    print()


def killed(bench, program, nginx, rounds):
    remote = f"bench{BROKEN_MIB}.bin"
    size = os.path.getsize(os.path.join(bench.served, remote))
    shares = []
    print(f"{BROKEN_MIB} MiB, killed at {KILLED_AT:.0%} of the file, then run again, {rounds} round(s):")
    print(f"  {'round':5} {'asked from':>12} {'of the file':>11} {'nginx sent':>12} {'of the file':>11}")
    for i in range(rounds):
        asked, nginx_sent, record = bench.killed_then_resumed(program, nginx, remote)
        shares.append(nginx_sent / size)
        print(f"  {i + 1:5} {asked / MIB:8.1f} MiB {asked / size:11.1%} {nginx_sent / MIB:8.1f} MiB "
              f"{nginx_sent / size:11.1%}", flush=True)
        if "resumed at" not in record:
            print(f"  the run after the kill did not resume: {record}")
    print(f"the run after the kill fetched at most {max(shares):.1%} of the file (goal at most {REFETCH_GOAL:.0%}: "
          f"{'within' if max(shares) <= REFETCH_GOAL else 'OVER'})")
    print()


def uninterrupted(bench, builds, servers, sizes, rounds):
    results = {}
    for server in servers:
        for mib in sizes:
            remote = f"bench{mib}.bin"
            print(f"{server.scheme} {mib} MiB, {rounds} round(s):", flush=True)
            runs = results[(server.scheme, mib)] = {name: [] for name in builds}
            order = list(builds.items())
            for i in range(rounds):
                # Turn about, so that neither build always meets the warmer page cache.
                for name, program in order[i % len(order):] + order[:i % len(order)]:
                    seconds, _, _, peak, _ = bench.run(program, server, server.url(), remote, timed=True)
                    runs[name].append((seconds, peak))
                    print(f"  round {i + 1}  {name:8} {seconds:7.3f} s  {peak:7.1f} MiB peak", flush=True)
    print()
    print("Uninterrupted: from the request's arrival to the exit, less the 1 s pause; peak memory (RSS).")
    print(f"{'scheme':6} {'size':>8} {'build':8} {'median s':>8} {'range s':>15} {'peak MiB':>9}")
    for (scheme, mib), runs in results.items():
        for name, values in runs.items():
            print(f"{scheme:6} {mib:>5} MiB {name:8} {spread([s for s, _ in values])} "
                  f"{max(p for _, p in values):9.1f}")
        if len(runs) == 2:
            (this, base) = (statistics.median(s for s, _ in v) for v in runs.values())
            (this_peak, base_peak) = (max(p for _, p in v) for v in runs.values())
            print(f"{'':16} this / baseline: time {this / base:5.2f}, peak {this_peak - base_peak:+6.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build of the launcher, measured beside this one uninterrupted")
    parser.add_argument("--rounds", type=int, default=3)
    add_file_options(parser)
    args = parser.parse_args()
    builds = {"this": os.path.abspath(args.program)}
    if args.baseline:
        builds["baseline"] = os.path.abspath(args.baseline)

    # The broken link and the kill go over http, the first server.
    schemes = ["http"] + [s for s in args.schemes if s != "http"]
    with bench_folder("morvel-bench-resume-") as (top, servers):
        sizes = with_big_file([UNINTERRUPTED_MIB], args, top, BIG_ROOM_BYTES + (2 * BROKEN_MIB << 20))
        try:
            served, authority = serve(top, sorted({BROKEN_MIB, *sizes}), schemes, servers)
            bench = Bench(top, served)
            if authority:
                bench.env["SSL_CERT_FILE"] = authority
            broken_link(bench, builds["this"], servers[0], args.rounds)
            killed(bench, builds["this"], servers[0], args.rounds)
            uninterrupted(bench, builds, [s for s in servers if s.scheme in args.schemes], sizes, args.rounds)
        except BENCH_FAILURES as e:
            print(f"bench: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
