#!/usr/bin/env python3
"""End-to-end runs of the Windows program under Wine against nginx on 127.0.0.1.

    windows_run_test.py MorvelT_actual.exe started_probe.exe trust_authority.exe

Each case prepares a working folder, runs the .exe there with Wine (on the display the caller gives, from
Xvfb), and checks the folder after, the program it started (the probe, which writes how it was started to
"started") and the record line on standard error. All cases run in one Wine session, one after the other.
The https case runs against a second nginx with a certificate of an authority made for the run, which
trust_authority.exe puts into the prefix's ROOT store for that case and takes out after.
The signed cases check releases signed by the minisign command, of sizes on either side of 64 KiB and of
100 MB, with one key made for the run. Exits 77 when nginx or minisign cannot be had.
"""

import base64
import concurrent.futures
import filecmp
import os
import random
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable, make_test_authority  # noqa: E402

NAME = "tienda.exe"
FOLDER_OUTSIDE_ASCII = "carpeta-a\u00f1o"
BACKUP = "tienda.bak"


def probe(path, version):
    with open(path, "rb") as f:
        return f.read() + b"\nversion=" + version.encode() + b"\n"


# (name, files before, remote name, expected program file version, backup version, started version,
#  record beginning[, the third argument (None for none)[, folder of URL_BASE on the server]])
CASES = [
    ("old file, no backup, succeeds", {NAME: "1.0"}, "tienda.2.exe", "2.0", "1.0", "2.0",
     "updated tienda.exe from "),
    ("old file and a backup, succeeds", {NAME: "1.0", BACKUP: "0.9"}, "tienda.2.exe", "2.0", "0.9", "2.0",
     "updated tienda.exe from "),
    ("no old file, succeeds", {}, "tienda.2.exe", "2.0", None, "2.0", "updated tienda.exe from "),
    ("old file, 404", {NAME: "1.0"}, "tienda.9.exe", "1.0", None, "1.0",
     "update failed: cannot fetch "),
    ("no old file, 404", {}, "tienda.9.exe", None, None, None, "update failed: cannot fetch "),
    # A check's name is read whatever its case; any other name before a colon stops the run before the GET.
    ("pin named in capitals, of other bytes: old file started", {NAME: "1.0"}, "tienda.2.exe", "1.0", None,
     "1.0", "update failed: the download from ", "SHA256:" + "ab" * 32),
    ("unknown check: stopped before the GET, old file started", {NAME: "1.0"}, "tienda.2.exe", "1.0", None,
     "1.0", 'update failed: the check "sha-256:', "sha-256:" + "ab" * 32),
    ("a drive path as the check: stopped before the GET, old file started", {NAME: "1.0"}, "tienda.2.exe",
     "1.0", None, "1.0", 'update failed: the check "C:', "C:\\updates\\tienda.exe"),
    # The wide argument's UTF-8 goes out percent-encoded; once it went as "?", which began a query.
    ("a folder named outside ASCII, succeeds", {NAME: "1.0"}, "tienda.2.exe", "2.0", "1.0", "2.0",
     "updated tienda.exe from ", None,
     FOLDER_OUTSIDE_ASCII),
]
HTTPS_CASE = ("https with a trusted certificate, succeeds", {NAME: "1.0"}, "tienda.2.exe", "2.0", "1.0", "2.0",
              "updated tienda.exe from https://")

# Releases signed with minisign, each served as tienda.2.exe over a folder holding the probe at 1.0. The
# sizes stand on either side of 64 KiB, where a message given whole to libgcrypt's Ed25519 stops being
# taken, and at 100 MB; only a release as large as the probe can be a program that starts.
# (size in bytes, as the record writes it)
SIGNED_SIZES = [(1, "1 byte"), (65_535, "65.5 kB"), (65_536, "65.5 kB"), (100_000_000, "100.0 MB")]
SIGNED = (r'updated tienda\.exe from {url} \({size}, [0-9]+\.[0-9] s\); signed: "timestamp:[0-9]+\\x09'
          r'file:tienda\.2\.exe{more}"; old program kept as tienda\.bak; {start} tienda\.exe')
# (name, what is served beside the file: "ED" (minisign's default, over the BLAKE2b-512), "Ed" (minisign -l,
#  over the bytes) or "rollback" (the earlier release's bytes under the new name, with the .minisig minisign
#  made for them under their own name), program file after ("new" or "old"), backup after (the old program
#  or None), record as a pattern: {url} the download's address, {size} its size, {start} what was started)
SIGNED_CASES = [
    ("minisign signature: updated", "ED", "new", "old", SIGNED.replace("{more}", r"\\x09hashed")),
    ("legacy minisign signature: updated", "Ed", "new", "old", SIGNED.replace("{more}", "")),
    ("earlier release with its own signature under the new name: old program kept", "rollback", "old", None,
     r"update failed: the download from {url} is signed for tienda\.1\.exe, not tienda\.2\.exe; "
     r"kept tienda\.exe; started tienda\.exe"),
]


def version_of(data):
    at = data.rfind(b"version=")
    return data[at + 8:data.index(b"\n", at)].decode() if at >= 0 else "?"


def prepare_folder(probe_exe, top, index, before):
    work = os.path.join(top, f"case{index}")
    os.makedirs(work)
    for file, version in before.items():
        with open(os.path.join(work, file), "wb") as f:
            f.write(probe(probe_exe, version))
    return work


def launch(program, work, arguments):
    """Runs the .exe in work under Wine; its record lines."""
    env = dict(os.environ, WINEDEBUG="-all")
    try:
        result = subprocess.run(["wine", program] + arguments, cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    except subprocess.TimeoutExpired:
        return ["(the run did not end within 120 s)"]  # a failure of this case, not of the whole test
    return [line.removeprefix("MorvelT_actual: ") for line in result.stderr.decode(errors="replace").splitlines()
            if line.startswith("MorvelT_actual: ")]


# A started program is under way before the launcher ends, but Wine on a busy machine has taken over 10 s
# to get it to its first write. The wait ends as soon as the line is there, so only a failure pays for it.
START_TIMEOUT_S = 60


def started_line(work, expected):
    """The line the started probe wrote, waiting for it when one is expected."""
    started = os.path.join(work, "started")
    deadline = time.monotonic() + START_TIMEOUT_S
    while expected and not os.path.exists(started) and time.monotonic() < deadline:
        time.sleep(0.1)
    return open(started).read().strip() if os.path.exists(started) else None


def version_at(work, file):
    path = os.path.join(work, file)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return version_of(f.read())


def report(name, failures):
    # One write, as the signed cases report from threads of their own.
    sys.stdout.write("".join([("ok   " if not failures else "FAIL ") + name + "\n"] +
                             ["     " + failure + "\n" for failure in failures]))
    sys.stdout.flush()
    return not failures


def run_case(program, probe_exe, server, top, index, case):
    name, before, remote, want_target, want_backup, want_started, want_record, *extra = case
    check = [extra[0]] if extra and extra[0] is not None else []
    folder = extra[1:]
    work = prepare_folder(probe_exe, top, index, before)
    url_base = server.url("".join("/" + f for f in folder))
    records = launch(program, work, [url_base, remote] + check)
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    want_line = f"{want_started}|{NAME}|1|-" if want_started else None
    line = started_line(work, want_line)
    expect(version_at(work, NAME) == want_target, f"program file {version_at(work, NAME)}, expected {want_target}")
    expect(version_at(work, BACKUP) == want_backup, f"backup {version_at(work, BACKUP)}, expected {want_backup}")
    expect(line == want_line, f"started {line!r}, expected {want_line!r}; record {records!r}")
    expect(len(records) == 1 and records[0].startswith(want_record),
           f"record {records!r}, expected one beginning {want_record!r}")
    expect(all(("; not checked; " in record) == (not check) for record in records),
           f"record {records!r} says 'not checked' of a run {'with' if check else 'without'} a check")
    leftovers = sorted(set(os.listdir(work)) - {NAME, BACKUP, "started"})
    expect(not leftovers, f"left behind: {leftovers}")
    return report(name, failures)


def make_release(path, size, version, probe_exe):
    """A file of size bytes: the probe reporting version, padded, when the probe fits; else bytes that
    are no program, made from the version so that two releases differ."""
    program = probe(probe_exe, version)
    head, tail = (program[:-len(version) - 10], program[-len(version) - 10:]) if size >= len(program) else (b"", b"")
    block = random.Random(version).randbytes(1 << 20)
    with open(path, "wb") as f:
        f.write(head)
        left = size - len(head) - len(tail)
        while left > 0:
            f.write(block[:left])
            left -= min(left, len(block))
        f.write(tail)


def minisign(*arguments):
    subprocess.run(["minisign", *arguments], check=True, stdout=subprocess.DEVNULL, timeout=120)


def serve_signed(probe_exe, top, served):
    """Signs each size's releases with one key made here and serves them; the check argument, and for
    each size the new release's path and whether it is a program."""
    keys = os.path.join(top, "keys")
    os.makedirs(keys, mode=0o700)
    public, secret = os.path.join(keys, "release.pub"), os.path.join(keys, "release.key")
    minisign("-G", "-W", "-p", public, "-s", secret)
    with open(public) as f:
        key_argument = "minisign:" + f.read().splitlines()[1]
    releases = {}
    for size, _ in SIGNED_SIZES:
        made = os.path.join(top, "releases", str(size))
        os.makedirs(made)
        new, earlier = os.path.join(made, "tienda.2.exe"), os.path.join(made, "tienda.1.exe")
        make_release(new, size, "2.0", probe_exe)
        make_release(earlier, size, "1.5", probe_exe)
        minisign("-S", "-s", secret, "-m", earlier)
        for _, signature, *_ in SIGNED_CASES:
            folder = os.path.join(served, "signed", str(size), signature)
            os.makedirs(folder)
            remote = os.path.join(folder, "tienda.2.exe")
            if signature == "rollback":
                os.link(earlier, remote)
                shutil.copy(earlier + ".minisig", remote + ".minisig")
            else:
                os.link(new, remote)
                minisign("-S", "-s", secret, "-m", remote, *(["-l"] if signature == "Ed" else []))
        releases[size] = (new, size >= len(probe(probe_exe, "2.0")))
    return key_argument, releases


def run_signed_case(program, probe_exe, server, top, index, case, size, key_argument, release):
    name, signature, want_target, want_backup, want_record = case
    (size, size_words), (new, is_program) = size, release
    work = prepare_folder(probe_exe, top, index, {NAME: "1.0"})
    url_base = server.url(f"/signed/{size}/{signature}")
    records = launch(program, work, [url_base, "tienda.2.exe", key_argument])
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    # A release too small to be a program is installed all the same; starting it fails.
    started_new = want_target == "new"
    want_line = f"{'2.0' if started_new else '1.0'}|{NAME}|1|-" if is_program or not started_new else None
    line = started_line(work, want_line)
    target = os.path.join(work, NAME)
    if want_target == "new":
        expect(os.path.isfile(target) and filecmp.cmp(target, new, shallow=False),
               f"program file is not the {size_words} release")
    else:
        expect(version_at(work, NAME) == "1.0", f"program file {version_at(work, NAME)}, expected 1.0")
    want_backup = "1.0" if want_backup else None
    expect(version_at(work, BACKUP) == want_backup, f"backup {version_at(work, BACKUP)}, expected {want_backup}")
    expect(line == want_line, f"started {line!r}, expected {want_line!r}; record {records!r}")
    pattern = want_record.format(url=re.escape(f"{url_base}/tienda.2.exe"), size=re.escape(size_words),
                                 start="started" if want_line else "could not start")
    expect(len(records) == 1 and re.fullmatch(pattern, records[0]),
           f"record {records!r}, expected one of the pattern {pattern!r}")
    leftovers = sorted(set(os.listdir(work)) - {NAME, BACKUP, "started"})
    expect(not leftovers, f"left behind: {leftovers}")
    # The 100 MB copies add up; nothing more is read from the folder.
    shutil.rmtree(work)
    return report(f"{name} ({size:,} byte{'s' if size > 1 else ''})", failures)


def run_https_case(program, probe_exe, trust_exe, served, top):
    authority, cert, key = make_test_authority(top)
    with open(authority) as f:
        der = base64.b64encode(ssl.PEM_cert_to_DER_cert(f.read())).decode()
    env = dict(os.environ, WINEDEBUG="-all")
    server = LoopbackNginx(served, os.path.join(top, "nginx-tls"), tls=(cert, key))
    server.start()
    try:
        subprocess.run(["wine", trust_exe, "add", der], env=env, check=True, timeout=60)
        try:
            return run_case(program, probe_exe, server, top, len(CASES), HTTPS_CASE)
        finally:
            subprocess.run(["wine", trust_exe, "remove", der], env=env, check=True, timeout=60)
    finally:
        server.stop()


def main():
    program, probe_exe, trust_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    if shutil.which("minisign") is None:
        print("skipped: the signed cases need the minisign command")
        return 77
    top = tempfile.mkdtemp(prefix="morvel-win-e2e-")
    try:
        served = os.path.join(top, "served")
        os.makedirs(served)
        os.makedirs(os.path.join(served, FOLDER_OUTSIDE_ASCII))
        for folder in ("", FOLDER_OUTSIDE_ASCII):
            with open(os.path.join(served, folder, "tienda.2.exe"), "wb") as f:
                f.write(probe(probe_exe, "2.0"))
        try:
            server = LoopbackNginx(served, os.path.join(top, "nginx"))
            server.start()
        except NginxUnavailable as reason:
            print(f"skipped: {reason}")
            return 77
        try:
            # Made before the first run, so that the signed runs start side by side while the Wine session of
            # the runs before is still up: runs that started it together have waited 48 s and more for it.
            key_argument, releases = serve_signed(probe_exe, top, served)
            results = [run_case(program, probe_exe, server, top, i, case) for i, case in enumerate(CASES)]
            rows = [(case, size) for case in SIGNED_CASES for size in SIGNED_SIZES]
            # Most of a run is the start delay and the pause after the body, so four run at once. The first
            # four start a second apart, as runs that started together have stalled in Wine for 48 s.
            def run_row(index, case, size):
                time.sleep(min(index, 4))
                return run_signed_case(program, probe_exe, server, top, len(CASES) + 1 + index, case, size,
                                       key_argument, releases[size[0]])

            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                results += pool.map(run_row, range(len(rows)), *zip(*rows))
        finally:
            server.stop()
        results.append(run_https_case(program, probe_exe, trust_exe, served, top))
        return 0 if all(results) else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
