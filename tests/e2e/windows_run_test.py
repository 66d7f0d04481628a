#!/usr/bin/env python3
"""End-to-end runs of the Windows program under Wine against nginx on 127.0.0.1.

    windows_run_test.py MorvelT_actual.exe started_probe.exe trust_authority.exe

Each case prepares a working folder, runs the .exe there with Wine (on the display the caller gives, from
Xvfb), and checks the folder after, the program it started (the probe, which writes how it was started to
"started") and the record line on standard error. All cases run in one Wine session, one after the other.
The https case runs against a second nginx with a certificate of an authority made for the run, which
trust_authority.exe puts into the prefix's ROOT store for that case and takes out after.
Exits 77 when nginx cannot be had.
"""

import base64
import os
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


def version_of(data):
    at = data.rfind(b"version=")
    return data[at + 8:data.index(b"\n", at)].decode() if at >= 0 else "?"


def run_case(program, probe_exe, server, top, index, case):
    name, before, remote, want_target, want_backup, want_started, want_record, *extra = case
    check = [extra[0]] if extra and extra[0] is not None else []
    folder = extra[1:]
    work = os.path.join(top, f"case{index}")
    os.makedirs(work)
    for file, version in before.items():
        with open(os.path.join(work, file), "wb") as f:
            f.write(probe(probe_exe, version))
    env = dict(os.environ, WINEDEBUG="-all")
    url_base = server.url("".join("/" + f for f in folder))
    result = subprocess.run(["wine", program, url_base, remote] + check, cwd=work, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    records = [line for line in result.stderr.decode(errors="replace").splitlines()
               if line.startswith("MorvelT_actual: ")]
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    started = os.path.join(work, "started")
    for _ in range(100):
        if want_started is None or os.path.exists(started):
            break
        time.sleep(0.1)

    def version_at(file):
        path = os.path.join(work, file)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return version_of(f.read())

    expect(version_at(NAME) == want_target, f"program file {version_at(NAME)}, expected {want_target}")
    expect(version_at(BACKUP) == want_backup, f"backup {version_at(BACKUP)}, expected {want_backup}")
    started_line = open(started).read().strip() if os.path.exists(started) else None
    want_line = f"{want_started}|{NAME}|1|-" if want_started else None
    expect(started_line == want_line, f"started {started_line!r}, expected {want_line!r}")
    expect(len(records) == 1 and records[0].startswith("MorvelT_actual: " + want_record),
           f"record {records!r}, expected one beginning {want_record!r}")
    expect(all(("; not checked; " in record) == (not check) for record in records),
           f"record {records!r} says 'not checked' of a run {'with' if check else 'without'} a check")
    leftovers = sorted(set(os.listdir(work)) - {NAME, BACKUP, "started"})
    expect(not leftovers, f"left behind: {leftovers}")
    print(("ok   " if not failures else "FAIL ") + name)
    for failure in failures:
        print("     " + failure)
    return not failures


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
            results = [run_case(program, probe_exe, server, top, i, case) for i, case in enumerate(CASES)]
        finally:
            server.stop()
        results.append(run_https_case(program, probe_exe, trust_exe, served, top))
        return 0 if all(results) else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
