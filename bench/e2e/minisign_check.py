#!/usr/bin/env python3
"""The minisign check's cost: the whole launcher fetching one large file from nginx on 127.0.0.1, with a
`minisign:` check of its default (ED) signature and without a check, and `minisign -V` on the same file.

For each round, in turns and each in a fresh folder, the launcher (offscreen) is timed as in
against_curl.py, from its first request's arrival at nginx to its exit, less the window's pause of 1 s
after the body; minisign -V is timed whole, on the file in the page cache. Peak memory from
/usr/bin/time -v. The BLAKE2b-512 is computed as the bytes arrive, so a check should cost no memory.

    minisign_check.py PROGRAM [--rounds 3] [--mib 1024]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from against_curl import PAUSE_AFTER_BODY_S, RUN_TIMEOUT_S, make_file, peak_rss_mib  # noqa: E402
from loopback_nginx import LoopbackNginx, NginxUnavailable  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mib", type=int, default=1024)
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    top = tempfile.mkdtemp(prefix="morvel-bench-minisign-")
    served = os.path.join(top, "served")
    os.makedirs(served)
    remote = f"bench{args.mib}.bin"
    release = os.path.join(served, remote)
    make_file(release, args.mib * 1024 * 1024)
    public, secret = os.path.join(top, "bench.pub"), os.path.join(top, "bench.key")
    subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", secret, "-m", release], check=True, capture_output=True)
    with open(public) as f:
        key = f.read().splitlines()[1]
    try:
        server = LoopbackNginx(served, os.path.join(top, "nginx"))
        server.start()
    except NginxUnavailable as e:
        print(f"bench: {e}", file=sys.stderr)
        subprocess.run(["rm", "-rf", top])
        return 1
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    time_output = os.path.join(top, "time.txt")

    def timed(command, cwd):
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-v", "-o", time_output] + command, cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=RUN_TIMEOUT_S)
        return result, time.time(), time.monotonic() - start, peak_rss_mib(time_output)

    def launcher(check):
        work = tempfile.mkdtemp(dir=top)
        result, ended, _, peak = timed([program, server.url(), remote] + ([check] if check else []), work)
        record = result.stderr.decode(errors="replace").strip().splitlines()[-1]
        installed = os.path.exists(os.path.join(work, remote.split(".")[0] + ".exe"))
        subprocess.run(["rm", "-rf", work])
        if not installed or (check and "signed: " not in record):
            raise RuntimeError(f"the launcher did not install the release: {record}")
        arrived = [r["arrived"] for r in server.requests() if r["request"].split()[1] == "/" + remote]
        return ended - arrived[-1] - PAUSE_AFTER_BODY_S, peak

    def minisign_verify():
        result, _, wall, peak = timed(["minisign", "-V", "-q", "-m", release, "-P", key], top)
        if result.returncode != 0:
            raise RuntimeError("minisign -V refused the release")
        return wall, peak

    runs = {"minisign:": [], "no check": [], "minisign -V": []}
    order = [("minisign:", lambda: launcher("minisign:" + key)), ("no check", lambda: launcher(None)),
             ("minisign -V", minisign_verify)]
    print(f"{args.mib} MiB, {args.rounds} round(s):")
    try:
        for i in range(args.rounds):
            for name, run in order[i % 3:] + order[:i % 3]:
                runs[name].append(run())
                seconds, peak = runs[name][-1]
                print(f"  round {i + 1}  {name:12} {seconds:7.3f} s  {peak:7.1f} MiB peak")
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", top])

    print()
    print("Launcher: from the request's arrival to its exit, less the 1 s pause; minisign -V: the whole command.")
    print(f"{'run':12} {'median s':>9} {'range s':>15} {'peak MiB':>9}")
    for name, values in runs.items():
        seconds = [s for s, _ in values]
        print(f"{name:12} {statistics.median(seconds):9.3f} {min(seconds):7.3f}-{max(seconds):<7.3f} "
              f"{max(p for _, p in values):9.1f}")
    checked = statistics.median(s for s, _ in runs["minisign:"])
    plain = statistics.median(s for s, _ in runs["no check"])
    verify = statistics.median(s for s, _ in runs["minisign -V"])
    print()
    print(f"minisign: check / no check {checked / plain:5.2f} in time, peak memory "
          f"{max(p for _, p in runs['minisign:']):.1f} against {max(p for _, p in runs['no check']):.1f} MiB; "
          f"the check's own cost {checked - plain:+.3f} s against minisign -V's {verify:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
