#!/usr/bin/env python3
"""End-to-end runs of the built launcher over links that break, through a relay on 127.0.0.1
(scripts/loopback_relay.py) in front of nginx.

Broken links: the relay cuts each connection after so many bytes from the server, by a reset or a plain
close, over http, over https and through tinyproxy (http, and https through a CONNECT tunnel). The
download must go on where each connection broke, as nginx's log shows (206 answers to a Range with the
file's ETag as If-Range), and come whole; the record tells the tries.

Kills: runs killed with SIGKILL at seeded random instants of a 256 MiB download that the relay slows down,
each followed by a run that is let to end. With a pin, that run must ask for the rest from what the killed
one described, or begin again when the description was tampered with; without a check, the killed run
describes nothing and the next begins again. The file installed is whole every time.

    resume_run_test.py PROGRAM

Exit status 0 when every case passes, 1 when one fails, 77 (skipped) when nginx, openssl, tinyproxy or a
user and mount namespace (unshare -rm) cannot be had.
"""

import dataclasses
import filecmp
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import update_run_test as e2e  # noqa: E402
from loopback_nginx import LoopbackNginx, NginxUnavailable, issue_server_certificate, make_test_authority  # noqa: E402
from loopback_relay import LoopbackRelay  # noqa: E402
from loopback_tinyproxy import LoopbackTinyproxy, ProxyUnavailable, with_own_names  # noqa: E402
from proxy_run_test import launcher_for_proxy_runs, proxy_run_folders  # noqa: E402

MIB = 1 << 20
NAME = "updates.test"  # only tinyproxy resolves it
# Each cut leaves the launcher more than 1 MiB further, so that each try begins the count of tries again.
CUTS = [3 * MIB // 2, 2 * MIB, 5 * MIB // 4]
# A reset drops what its receiver has not read: the relay waits this long before it cuts, so that each try
# gets as far as the cut, through tinyproxy too.
SETTLE_S = 0.3
# The new program: a script that records its start, then random bytes that no shell reads.
RANDOM_BYTES = 6 * MIB


@dataclasses.dataclass
class BrokenLink(e2e.Case):
    # How the launcher reaches nginx: "http", "https", "proxy-http" (tinyproxy forwards the request) or
    # "proxy-https" (a CONNECT tunnel through tinyproxy).
    route: str = "http"
    # How the relay cuts: "reset" or "close".
    cut_by: str = "reset"
    # The record's words for each cut, a pattern.
    note: str = "reset"


def broken(name, route, cut_by, note):
    return BrokenLink(name, "old", None, "new", None, "new", "old", "new", route=route, cut_by=cut_by, note=note)


BROKEN_LINKS = [
    broken("http, each connection reset part-way: resumed, whole", "http", "reset", "reset"),
    broken("http, each connection closed part-way: resumed from exactly what came, whole", "http", "close",
           "cut off"),
    broken("https, each connection reset part-way in a TLS record: resumed, whole", "https", "reset", "reset"),
    # TLS without its close is told apart from a clean end of the stream: as a reset.
    broken("https, each connection closed without the TLS close: told as a reset, resumed, whole", "https",
           "close", "reset"),
    # tinyproxy closes the launcher's connection when its own is reset: as a plain close over http, and
    # without the TLS close in a tunnel.
    broken("through tinyproxy, http, its connection to the server reset: resumed, whole", "proxy-http", "reset",
           "cut off"),
    broken("through tinyproxy, https in a CONNECT tunnel, the tunnel reset: resumed, whole", "proxy-https",
           "reset", "reset"),
]


@dataclasses.dataclass
class Kill:
    """A run killed `at` seconds after its temporary file appeared, then a run let to end, after the
    killed run's description was tampered with as `tamper` says: None, "length" (another length of the
    file), "validator" (another ETag) or "garbage" (random bytes)."""
    name: str
    at: float
    tamper: str | None = None
    # Killed before the request (the launcher waits 4 s first), so before anything is described; any other
    # kill comes seconds after the first description.
    early: bool = False
    # The runs pin the file: only a download checked whole is gone on with in a later run.
    checked: bool = True


BIG_FILE = 256 * MIB
# The relay's pace on each connection: a run takes ~15 s, 4 s of them before the request.
KILL_RATE = 24 * MIB
KILL_SEED = 2701
# Kill pairs side by side; the disk takes a slowed download's writes of each.
KILL_LANES = 3
_draw = random.Random(KILL_SEED)
KILLS = (
    # Before the request: nothing is described, and the next run begins again.
    [Kill("killed at 0.2 s, before a description: the next run begins again, whole", 0.2, early=True)]
    + [Kill(f"killed at {at:.2f} s: the next run goes on from the description, whole", at)
       for at in sorted(round(_draw.uniform(2, 9.5), 2) for _ in range(5))]
    + [Kill(f"killed at {at:.2f} s, the description's {tamper} tampered with: the next run begins again, whole",
            at, tamper)
       for tamper, at in zip(("length", "validator", "garbage"), (round(_draw.uniform(2, 9), 2) for _ in range(3)))]
    # Without a check, a file replaced on the server under the same ETag would be joined to the old bytes.
    + [Kill("killed at 5.00 s without a check: nothing is described, the next run begins again, whole", 5.0,
            checked=False)]
)
# What the run after a tampered description asks nginx, and what nginx answers, request by request.
TAMPERED_REQUESTS = {
    # The rest of a file of another length is no rest of the file described: refused, then the whole.
    "length": [(True, "206"), (False, "200")],
    # An If-Range that names another version of the file: nginx sends the whole of this one.
    "validator": [(True, "200")],
    # No description: it is removed, and its partial file goes with the other leftovers.
    "garbage": [(False, "200")],
}


def size_in_words(size):
    """A size as the record says it."""
    if size < 1000:
        return f"{size} byte" + ("" if size == 1 else "s")
    value, units = size / 1000, ["kB", "MB", "GB", "TB"]
    unit = 0
    while value >= 999.95 and unit + 1 < len(units):
        value /= 1000
        unit += 1
    return f"{value:.1f} {units[unit]}"


def entity_tag(path):
    """The strong ETag nginx gives a static file: its modification time and size, in hexadecimal."""
    st = os.stat(path)
    return f'"{int(st.st_mtime):x}-{st.st_size:x}"'


def header_value(logged):
    """A request header from nginx's log, "-" taken for its absence, with nginx's escapes undone."""
    return None if logged == "-" else logged.replace("\\x22", '"').replace("\\x5C", "\\")


def requests_for(server, path, since=0.0):
    return [r for r in server.requests() if r["request"].split(" ")[1:2] == [path] and r["arrived"] >= since]


def started_from(range_header):
    match = re.fullmatch(r"bytes=([0-9]+)-", range_header or "")
    e2e.expect(match, f"Range {range_header!r} is not bytes=N-")
    return int(match.group(1))


class BrokenLinkRun(e2e.CaseRun):
    def __init__(self, *args, servers, authority):
        super().__init__(*args)
        self.authority = authority
        self.proxied = self.case.route.startswith("proxy-")
        self.scheme = self.case.route.removeprefix("proxy-")
        self.server = servers[self.scheme]
        self.relay = LoopbackRelay(self.server.port, CUTS, self.case.cut_by, settle=SETTLE_S)
        self.proxy = LoopbackTinyproxy(os.path.join(self.root, "proxy"), {NAME: "127.0.0.1"}) if self.proxied else None
        self.versions["new"] = (e2e.version_script("new", self.started_log, self.release) + b"exit 0\n"
                                + os.urandom(RANDOM_BYTES))

    def prepare(self):
        why = super().prepare()
        if why:
            return why
        self.relay.start()
        if self.proxy:
            try:
                self.proxy.start()
            except ProxyUnavailable as e:
                return str(e)
        return None

    def url_base(self):
        return f"{self.scheme}://{NAME if self.proxied else '127.0.0.1'}:{self.relay.port}/{self.slug}"

    def proxy_variable(self):
        return f"{self.scheme}_proxy"

    def command(self):
        # Through the proxy, the launcher cannot resolve NAME: only a request through the proxy gets there.
        command = super().command()
        return with_own_names(command, os.path.join(self.root, "names"), {}) if self.proxied else command

    def environment(self, env):
        env = {k: v for k, v in env.items() if not k.lower().endswith("_proxy") and k != "SSL_CERT_DIR"}
        env["SSL_CERT_FILE"] = self.authority
        if self.proxied:
            env[self.proxy_variable()] = f"http://127.0.0.1:{self.proxy.port}"
        return env

    def check_record(self):
        pass  # with the requests, whose ranges it names

    def check_request(self):
        super().check_request()  # the start delay
        path = f"/{self.slug}/{e2e.REMOTE_NAME}"
        mine = requests_for(self.server, path)
        tries = len(CUTS) + 1
        e2e.expect(len(mine) == tries, f"{len(mine)} requests reached nginx, expected {tries}: "
                                        f"{[(r['range'], r['status']) for r in mine]}")
        first, resumed = mine[0], mine[1:]
        e2e.expect((first["range"], first["status"]) == ("-", "200"),
                   f"the first request: Range {first['range']}, answered {first['status']}; expected the whole file")
        etag = entity_tag(os.path.join(self.served_root, self.slug, e2e.REMOTE_NAME))
        for r in resumed:
            e2e.expect(r["status"] == "206" and header_value(r["if_range"]) == etag,
                       f"a request after a cut: answered {r['status']} with If-Range {r['if_range']}, expected "
                       f"206 with {etag}")
        starts = [started_from(header_value(r["range"])) for r in resumed]
        e2e.expect(starts == sorted(set(starts)) and 0 < starts[0] and starts[-1] < len(self.versions["new"]),
                   f"the requests after the cuts asked from {starts}")
        self.check_starts(starts)
        self.check_tries_in_record(starts)
        if self.proxy:
            self.proxy.stop()
            line = (f"CONNECT {NAME}:{self.relay.port} HTTP/1.1" if self.scheme == "https"
                    else f"GET http://{NAME}:{self.relay.port}{path} HTTP/1.1")
            sent = self.proxy.requests()
            e2e.expect(sent == [line] * tries, f"tinyproxy was sent {sent}, expected {tries} times {line!r}")

    def check_starts(self, starts):
        """Over plain http the relay knows the body bytes it let through: a plain close loses none of them,
        so each request asks for exactly what came; a reset may drop the last of them."""
        if self.scheme != "http" or self.proxied:
            return
        connections = self.relay.connections()
        e2e.expect([c.cut for c in connections] == [True] * len(CUTS) + [False],
                   f"the relay cut {[c.cut for c in connections]}")
        came = [sum(c.body for c in connections[:i + 1]) for i in range(len(CUTS))]
        if self.case.cut_by == "close":
            e2e.expect(starts == came, f"the requests asked from {starts}, after {came} bytes of the file came")
        else:
            e2e.expect(all(s <= c for s, c in zip(starts, came)),
                       f"the requests asked from {starts}, after only {came} bytes of the file came")

    def check_tries_in_record(self, starts):
        # Each try ended where the next one asked to go on; each got 1 MiB further, so the count of tries
        # began again and no wait was drawn from more than the first span, 1 s.
        notes = "; ".join(rf"{self.case.note} at {re.escape(size_in_words(s))}(, waited (0\.[0-9]|1\.0) s)?"
                          for s in starts)
        route = (rf" via proxy 127\.0\.0\.1:{self.proxy.port} from {self.proxy_variable()}" if self.proxied
                 else "")
        pattern = (rf"updated app\.exe from {re.escape(self.url_base())}/app\.v2\.exe{route} "
                   rf"\({re.escape(size_in_words(len(self.versions['new'])))}, [0-9]+\.[0-9] s\); "
                   rf"resumed at {re.escape(size_in_words(starts[-1]))}; after {len(starts) + 1} tries \({notes}\); "
                   r"not checked; old program kept as app\.bak; started app\.exe")
        record = e2e.record_of(self.errors)
        e2e.expect(re.fullmatch(pattern, record), f"record {record!r} does not match {pattern!r}")

    def cleanup(self):
        self.relay.stop()
        if self.proxy:
            self.proxy.stop()
        super().cleanup()


class KillRun(e2e.SpecialRun):
    """A run killed part-way through the big download, then one let to end in the same folder."""

    OLD = b"#!/bin/sh\nexit 0\n# the old program\n"
    lanes = threading.Semaphore(KILL_LANES)

    def __init__(self, *args, relay, source, pin):
        super().__init__(*args)
        self.relay = relay
        self.source = source
        self.pin = pin if self.case.checked else None
        self.path = f"/{self.slug}/{e2e.REMOTE_NAME}"
        self.url = f"http://127.0.0.1:{relay.port}/{self.slug}"
        os.link(source, os.path.join(self.served, e2e.REMOTE_NAME))

    def run_launcher(self, work, errors):
        check = [f"sha256:{self.pin}"] if self.pin else []
        return subprocess.Popen([self.program, self.url, e2e.REMOTE_NAME] + check, cwd=work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                                umask=e2e.UMASK, start_new_session=True)

    def check(self):
        with self.lanes:
            work = self.working_folder("work", self.OLD)
            left, stored = self.kill_in_download(work)
            self.tamper(work)
            self.let_run_end(work, left, stored)
            shutil.rmtree(work)  # 256 MiB of it

    def kill_in_download(self, work):
        """The size of the partial file the kill left (0 for none) and what its description counts (0 for
        none)."""
        with open(os.path.join(self.root, "killed-errors.txt"), "wb") as errors:
            process = self.run_launcher(work, errors)
        try:
            deadline = time.monotonic() + e2e.RUN_TIMEOUT_S
            while not e2e.temporaries(work):
                e2e.expect(process.poll() is None, "the killed run ended without writing a temporary file")
                e2e.expect(time.monotonic() < deadline, "no temporary file appeared")
                time.sleep(0.005)
            time.sleep(self.case.at)
            e2e.expect(process.poll() is None, f"the run ended before the kill at {self.case.at} s")
        finally:
            process.kill()
            process.wait()
        left = e2e.temporaries(work)
        e2e.expect(len(left) == 1, f"the kill left {left}, expected one temporary file")
        size = os.path.getsize(os.path.join(work, left[0]))
        fields = self.description(work)
        e2e.expect((fields is None) == (self.case.early or not self.case.checked),
                   f"killed after {size} bytes, the run left {'a' if fields else 'no'} description")
        if fields is None:
            return size, 0
        stored = int(fields["stored"])
        e2e.expect(fields["file"] == left[0] and 0 < stored <= size,
                   f"the description counts {stored} bytes of {fields['file']}; the kill left {size} in {left[0]}")
        return size, stored

    @staticmethod
    def description(work):
        try:
            with open(os.path.join(work, e2e.DESCRIPTION)) as f:
                return dict(line.split(" ", 1) for line in f.read().splitlines()[1:])
        except FileNotFoundError:
            return None

    def tamper(self, work):
        tamper = self.case.tamper
        if tamper is None:
            return
        path = os.path.join(work, e2e.DESCRIPTION)
        fields = self.description(work)
        e2e.expect(fields is not None, "the kill left no description to tamper with")
        with open(path) as f:
            text = f.read()
        if tamper == "length":
            text = text.replace(f"\nlength {fields['length']}\n", f"\nlength {int(fields['length']) + 4096}\n")
        elif tamper == "validator":
            text = text.replace(f"\nvalidator {fields['validator']}\n", '\nvalidator "0-other"\n')
        with open(path, "wb") as f:
            f.write(os.urandom(200) if tamper == "garbage" else text.encode())

    def let_run_end(self, work, left, stored):
        errors = os.path.join(self.root, "errors.txt")
        launched = time.time()
        with open(errors, "wb") as err:
            process = self.run_launcher(work, err)
            try:
                status = process.wait(timeout=e2e.RUN_TIMEOUT_S * 2)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise e2e.CaseFailure(f"the run after the kill did not end within {e2e.RUN_TIMEOUT_S * 2} s")
        e2e.expect(status == 0, f"the run after the kill: exit status {status}")
        names = sorted(os.listdir(work))
        e2e.expect(names == [e2e.BACKUP, e2e.TARGET], f"after the run the folder holds {names}")
        e2e.expect(filecmp.cmp(os.path.join(work, e2e.TARGET), self.source, shallow=False),
                   f"{e2e.TARGET} is not the download byte for byte")
        e2e.expect(e2e.CaseRun.read(os.path.join(work, e2e.BACKUP)) == self.OLD, "the backup is not the old program")

        asked = [(header_value(r["range"]), r["status"], header_value(r["if_range"]))
                 for r in requests_for(self.server, self.path, since=launched)]
        record = e2e.record_of(errors)
        size = size_in_words(os.path.getsize(self.source))
        updated = rf"updated app\.exe from {re.escape(self.url)}/app\.v2\.exe \({re.escape(size)}, [0-9]+\.[0-9] s\); "
        kept = ("" if self.case.checked else "not checked; ") + r"old program kept as app\.bak; started app\.exe"
        if self.case.tamper:
            wanted = TAMPERED_REQUESTS[self.case.tamper]
            e2e.expect([(r is not None, status) for r, status, _ in asked] == wanted,
                       f"the run after the tampering asked {asked}, expected (Range, answer) {wanted}")
            tries = {"length": rf"after 2 tries \(no resume at {re.escape(size_in_words(stored))}\); ",
                     "garbage": ""}.get(self.case.tamper, "")
            # The garbage and its partial file, two files.
            removed = "; removed 2 files left by earlier runs" if self.case.tamper == "garbage" else ""
            pattern = updated + tries + kept + removed
        elif stored:
            e2e.expect(len(asked) == 1 and asked[0][1] == "206" and asked[0][2] == entity_tag(self.source),
                       f"the run after the kill asked {asked}, expected one Range answered 206")
            start = started_from(asked[0][0])
            e2e.expect(stored <= start <= left,
                       f"the run after the kill asked from byte {start}; the description counts {stored} and the "
                       f"partial file holds {left}")
            pattern = updated + rf"resumed at {re.escape(size_in_words(start))}; " + kept
        else:
            e2e.expect([(r, status) for r, status, _ in asked] == [(None, "200")],
                       f"the run after a kill that described nothing asked {asked}, expected the whole file")
            pattern = updated + kept + "; removed 1 file left by earlier runs"
        e2e.expect(re.fullmatch(pattern, record), f"record {record!r} does not match {pattern!r}")


class Stack:
    """What the runs stand on, stopped together."""

    def __init__(self, *parts):
        self.parts = parts

    def stop(self):
        for part in self.parts:
            part.stop()


def write_source(path, size):
    """A file that runs /bin/true when started, then random bytes."""
    head = b"#!/bin/true\n"
    with open(path, "wb") as f:
        f.write(head)
        left = size - len(head)
        while left:
            chunk = os.urandom(min(left, 4 * MIB))
            f.write(chunk)
            left -= len(chunk)


def start_nginx(top, served_root, keys):
    """nginx over http and over https (a certificate for NAME and 127.0.0.1 by a new test authority), both
    serving served_root: (the authority, the servers by scheme). Raises NginxUnavailable when either cannot
    be had, with both stopped."""
    authority, _, _ = make_test_authority(keys)
    servers = {"http": LoopbackNginx(served_root, os.path.join(top, "nginx-http")),
               "https": LoopbackNginx(served_root, os.path.join(top, "nginx-https"),
                                      tls=issue_server_certificate(keys, "updates", [NAME]))}
    try:
        for server in servers.values():
            server.start()
    except NginxUnavailable:
        Stack(*servers.values()).stop()
        raise
    return authority, servers


def main():
    program, status = launcher_for_proxy_runs(__doc__)
    if program is None:
        return status
    top, served_root, keys, on_path = proxy_run_folders("morvel-e2e-resume-")
    try:
        authority, servers = start_nginx(top, served_root, keys)
    except NginxUnavailable as e:
        print(f"SKIP: the resumed runs need nginx on 127.0.0.1, and {e}")
        shutil.rmtree(top, ignore_errors=True)
        return e2e.SKIP
    slow = LoopbackRelay(servers["http"].port, rate=KILL_RATE)
    slow.start()
    source = os.path.join(top, "big.bin")
    write_source(source, BIG_FILE)
    with open(source, "rb") as f:
        pin = hashlib.file_digest(f, "sha256").hexdigest()

    runs = [BrokenLinkRun(c, i, program, top, served_root, None, on_path, servers=servers, authority=authority)
            for i, c in enumerate(BROKEN_LINKS)]
    runs += [KillRun(c, len(runs) + i, program, top, served_root, servers["http"], on_path, relay=slow,
                     source=source, pin=pin)
             for i, c in enumerate(KILLS)]
    return e2e.report(runs, e2e.run_side_by_side(runs, Stack(slow, *servers.values())), top)


if __name__ == "__main__":
    sys.exit(main())
