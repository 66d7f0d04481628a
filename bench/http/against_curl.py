#!/usr/bin/env python3
"""The HTTP client against curl on the same large file from nginx on 127.0.0.1, over http and over https
(a certificate made for the run, trusted through SSL_CERT_FILE by the client and --cacert by curl).

Each round runs, in turn, the client (build/bench/http/fetch_once: one GET by a fresh client, the body dropped)
and `curl -s -o /dev/null`, over each scheme; both time the transfer from the connect on, handshake
included. Prints median and range of the throughput, the client's share of curl's, and peak memory.

    against_curl.py FETCH_ONCE [--mib 256] [--rounds 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable, make_test_authority  # noqa: E402

NAME = "bench.bin"


def client(fetch_once, url, env):
    out = subprocess.run([fetch_once, url], env=env, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


def curl(url, env, time_output):
    # curl reads its own authority bundle, not SSL_CERT_FILE.
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", time_output, "curl", "-s", "-o", "/dev/null",
                          "--cacert", env["SSL_CERT_FILE"],
                          "-w", "%{time_total} %{size_download}", url],
                         env=env, check=True, capture_output=True, text=True).stdout.split()
    with open(time_output) as f:
        peak = int(f.read().strip().splitlines()[-1])
    return float(out[0]), int(out[1]), peak


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fetch_once")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    size = args.mib * 1024 * 1024

    top = tempfile.mkdtemp(prefix="morvel-bench-https-")
    try:
        served = os.path.join(top, "served")
        os.makedirs(served)
        with open(os.path.join(served, NAME), "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1 << 20))
        authority, cert, key = make_test_authority(top)
        env = dict(os.environ, SSL_CERT_FILE=authority)
        env.pop("SSL_CERT_DIR", None)
        try:
            plain = LoopbackNginx(served, os.path.join(top, "nginx-http"))
            tls = LoopbackNginx(served, os.path.join(top, "nginx-https"), tls=(cert, key))
            plain.start()
            tls.start()
        except NginxUnavailable as e:
            print(f"bench: {e}", file=sys.stderr)
            return 1
        try:
            results = {}
            for _ in range(args.rounds):
                for server in (plain, tls):
                    url = server.url("/" + NAME)
                    for who, run in (("client", lambda: client(args.fetch_once, url, env)),
                                     ("curl", lambda: curl(url, env, os.path.join(top, "time.txt")))):
                        seconds, got, peak = run()
                        if got != size:
                            print(f"bench: {who} fetched {got} bytes of {size} over {server.scheme}",
                                  file=sys.stderr)
                            return 1
                        results.setdefault((server.scheme, who), []).append((size / seconds / 1e6, peak / 1024))
        finally:
            plain.stop()
            tls.stop()

        print(f"{args.mib} MiB from nginx on 127.0.0.1, {args.rounds} rounds")
        print(f"{'scheme':<7} {'program':<7} {'MB/s median':>12} {'MB/s range':>16} {'peak MiB':>9}")
        for (scheme, who), rows in results.items():
            rates = [r for r, _ in rows]
            print(f"{scheme:<7} {who:<7} {statistics.median(rates):>12.0f} "
                  f"{min(rates):>7.0f}-{max(rates):<8.0f} {max(p for _, p in rows):>9.1f}")
        for scheme in ("http", "https"):
            ratio = statistics.median(r for r, _ in results[(scheme, "client")]) / \
                statistics.median(r for r, _ in results[(scheme, "curl")])
            print(f"client / curl over {scheme}: {ratio:.2f} of curl's throughput")
        return 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
