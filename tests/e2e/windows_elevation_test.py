#!/usr/bin/env python3
"""A program installed for all users, under Wine against nginx on 127.0.0.1.

    windows_elevation_test.py not_elevated_launcher.exe started_probe.exe

The launcher runs as a user without administrator rights does (not_elevated_launcher.exe: Wine's own
processes all hold them) in a working folder made read-only, which the system's access check then denies
it. With a check it starts a copy of itself with "runas", which Wine grants without a prompt: the copy
replaces the program, and the first run starts it. Without a check it asks for nothing and starts the old
program. A folder it can write is updated as always, without a copy. Exits 77 when nginx cannot be had.
"""

import glob
import hashlib
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable  # noqa: E402
from windows_run_test import (BACKUP, NAME, launch, prepare_folder, probe, report,  # noqa: E402
                              started_line, version_at)

ADMINISTRATOR = "with administrator rights: updated tienda.exe from "

# (name, read-only folder, with the pin, program file after, backup after, record beginning, record end)
CASES = [
    ("read-only folder, pinned: the copy updates, this run starts the new program", True, True, "2.0", "1.0",
     ADMINISTRATOR, "; old program kept as tienda.bak; started tienda.exe"),
    ("read-only folder, no check: nothing asked, the old program started", True, False, "1.0", None,
     "update failed: this user cannot replace the program file, and an update of a program installed for all "
     "users needs a sha256: or minisign: check", "; not checked; kept tienda.exe; started tienda.exe"),
    ("writable folder, no check: updated here", False, False, "2.0", "1.0", "updated tienda.exe from ",
     "; not checked; old program kept as tienda.bak; started tienda.exe"),
]


def wine_temporary_folder():
    """The prefix's temporary folders, where the record files are made."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "Temp")) + \
        glob.glob(os.path.join(prefix, "drive_c", "windows", "temp"))


def record_files():
    return [f for folder in wine_temporary_folder()
            for f in glob.glob(os.path.join(folder, "MorvelT_actual-elevated-*"))]


def run_case(program, probe_exe, server, pin, top, index, case):
    name, read_only, pinned, want_target, want_backup, want_begin, want_end = case
    work = prepare_folder(probe_exe, top, index, {NAME: "1.0"})
    if read_only:
        os.chmod(work, 0o555)
    before = set(record_files())
    records = launch(program, work, [server.url(""), "tienda.2.exe"] + (["sha256:" + pin] if pinned else []))
    os.chmod(work, 0o700)
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    want_line = f"{want_target}|{NAME}|1|-"
    line = started_line(work, want_line)
    target, backup = version_at(work, NAME), version_at(work, BACKUP)
    expect(target == want_target, f"program file {target}, expected {want_target}")
    expect(backup == want_backup, f"backup {backup}, expected {want_backup}")
    expect(line == want_line, f"started {line!r}, expected {want_line!r}")
    expect(len(records) == 1 and records[0].startswith(want_begin) and records[0].endswith(want_end),
           f"record {records!r}, expected {want_begin!r} ... {want_end!r}")
    expect(set(record_files()) == before, f"record files left: {sorted(set(record_files()) - before)}")
    return report(name, failures)


def main():
    program, probe_exe = (os.path.abspath(a) for a in sys.argv[1:3])
    release = probe(probe_exe, "2.0")
    pin = hashlib.sha256(release).hexdigest()
    top = tempfile.mkdtemp(prefix="morvel-win-elevation-")
    served = os.path.join(top, "served")
    os.makedirs(served)
    with open(os.path.join(served, "tienda.2.exe"), "wb") as f:
        f.write(release)
    server = LoopbackNginx(served, os.path.join(top, "nginx"))
    try:
        server.start()
        results = [run_case(program, probe_exe, server, pin, top, i, case) for i, case in enumerate(CASES)]
    except NginxUnavailable as reason:
        print(f"skipped: {reason}")
        return 77
    finally:
        server.stop()
        shutil.rmtree(top, ignore_errors=True)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
