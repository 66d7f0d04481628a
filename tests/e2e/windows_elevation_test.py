#!/usr/bin/env python3
"""A program installed for all users, under Wine against nginx on 127.0.0.1.

    windows_elevation_test.py not_elevated_launcher.exe started_probe.exe runas_caller.exe

The launcher runs as a user without administrator rights does (not_elevated_launcher.exe: Wine's own
processes all hold them), put beside the program in a working folder made read-only, which the system's
access check then denies it. Where the installer's release key lies beside it, it starts a copy of itself
with "runas", which Wine grants without a prompt: the copy replaces the program only with a release that
key signed, whatever check the caller named, with the proxy variables the caller gave the first run, and
the first run starts the program. Without that key, with a key the user may write, or with the launcher
elsewhere, it asks for nothing and starts the old program. A folder it can write is updated as always,
without a copy. And a copy that another program starts with "runas" and a record file, a folder, an
address and a key of its own writes nothing anywhere and fetches nothing. Exits 77 when nginx cannot be
had.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable  # noqa: E402
from windows_run_test import (BACKUP, NAME, launch, minisign, prepare_folder, probe, report,  # noqa: E402
                              started_line, version_at)

LAUNCHER = "MorvelT_actual.exe"
KEY_FILE = "MorvelT_actual.pub"
ADMINISTRATOR = "with administrator rights: "
NEEDS_KEY = ("update failed: this user cannot replace the program file, and an update of a program installed "
             "for all users needs the installer's release key beside the launcher, which only administrators "
             "may change (")
KEPT = "; kept tienda.exe; started tienda.exe"

# (name, launcher beside the program, read-only folder, the key file's mode (None: no key file), folder on
#  the server ("{proxy}" in it: through nginx as the proxy the caller names), the third argument or None,
#  program file after, backup after, record beginning, record end)
CASES = [
    ("read-only folder, signed with the installer's key: the copy updates, this run starts the new program",
     True, True, 0o444, "signed", None, "2.0", "1.0", ADMINISTRATOR + "updated tienda.exe from ",
     "; old program kept as tienda.bak; started tienda.exe"),
    ("the caller's http_proxy reaches the copy, which fetches through it from a host only the proxy knows",
     True, True, 0o444, "{proxy}", None, "2.0", "1.0",
     ADMINISTRATOR + "updated tienda.exe from http://updates.invalid/signed/tienda.2.exe via proxy 127.0.0.1:",
     "; old program kept as tienda.bak; started tienda.exe"),
    ("pinned only: the copy fetches it but installs nothing", True, True, 0o444, "pinned", "pin", "1.0", None,
     ADMINISTRATOR + "update failed: cannot fetch http://127.0.0.1:", KEPT),
    ("signed with another key, which the caller names: the copy installs nothing", True, True, 0o444, "other",
     "other", "1.0", None, ADMINISTRATOR + "update failed: ", KEPT),
    ("a key file the user may write: nothing asked", True, True, 0o644, "signed", None, "1.0", None,
     NEEDS_KEY + "the release key ", KEPT),
    ("no key file: nothing asked", True, True, None, "signed", None, "1.0", None, NEEDS_KEY + "cannot open ",
     KEPT),
    ("the launcher elsewhere: nothing asked", False, True, 0o444, "signed", None, "1.0", None,
     "update failed: this user cannot replace the program file, and a copy with administrator rights updates "
     "only a program in the launcher's own folder", KEPT),
    ("writable folder, no check: updated here", True, False, 0o444, "signed", None, "2.0", "1.0",
     "updated tienda.exe from ", "; not checked; old program kept as tienda.bak; started tienda.exe"),
]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def installed_folder(program, probe_exe, top, index, key_mode, key_text):
    """A working folder with the program at 1.0, the launcher and, unless key_mode is None, the release key
    with that mode."""
    work = prepare_folder(probe_exe, top, index, {NAME: "1.0"})
    shutil.copy(program, os.path.join(work, LAUNCHER))
    if key_mode is not None:
        with open(os.path.join(work, KEY_FILE), "w") as f:
            f.write(key_text)
        os.chmod(os.path.join(work, KEY_FILE), key_mode)
    return work


def run_case(program, probe_exe, server, keys, top, index, case):
    name, beside, read_only, key_mode, folder, check, want_target, want_backup, want_begin, want_end = case
    work = installed_folder(program, probe_exe, top, index, key_mode, keys["installer"])
    launcher = os.path.join(work, LAUNCHER) if beside else program
    if folder == "{proxy}":
        base, environment = "http://updates.invalid/signed", {"http_proxy": server.url("")}
    else:
        base, environment = server.url("/" + folder), {}
    arguments = [base, "tienda.2.exe"] + ([keys[check]] if check else [])
    if read_only:
        os.chmod(work, 0o555)
    saved = {variable: os.environ.get(variable) for variable in environment}
    os.environ.update(environment)
    try:
        records = launch(launcher, work, arguments)
    finally:
        for variable, value in saved.items():
            if value is None:
                os.environ.pop(variable, None)
            else:
                os.environ[variable] = value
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
    return report(name, failures)


def listing(folder):
    return {os.path.relpath(os.path.join(d, f), folder): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(folder) for f in files}


def run_foreign_case(program, probe_exe, runas_exe, server, keys, top, index, channel_items):
    """Another program starts the installed launcher with "runas", in a folder of its own, and arguments
    that name its record file, its folder, its address and its key (channel_items before them): nothing is
    written anywhere and nothing fetched."""
    work = installed_folder(program, probe_exe, top, index, 0o444, keys["installer"])
    theirs = os.path.join(top, f"theirs{index}")
    os.makedirs(theirs)
    with open(os.path.join(theirs, "notes.txt"), "w") as f:
        f.write("an unrelated file\n")
    their_record = windows_path(os.path.join(theirs, "notes.txt"))
    items = [item.replace("{record}", their_record).replace("{folder}", windows_path(theirs))
             for item in channel_items]
    arguments = ["--elevated-update"] + items + [server.url("/other"), "tienda.2.exe", keys["other"]]
    before_work, before_theirs, before_requests = listing(work), listing(theirs), len(server.requests())
    os.chmod(work, 0o555)
    try:
        subprocess.run(["wine", runas_exe, windows_path(os.path.join(work, LAUNCHER)), windows_path(theirs)]
                       + arguments, cwd=theirs, env=dict(os.environ, WINEDEBUG="-all"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    finally:
        os.chmod(work, 0o700)
    failures = []
    if listing(work) != before_work:
        failures.append(f"the launcher's folder changed: {sorted(listing(work))}")
    if listing(theirs) != before_theirs:
        failures.append(f"the caller's folder changed: {listing(theirs)!r}")
    if len(server.requests()) != before_requests:
        failures.append(f"requests made: {server.requests()[before_requests:]!r}")
    return report(f"another program's copy with {' '.join(channel_items)}: nothing written or fetched",
                  failures)


def serve_releases(probe_exe, top, served):
    """The release 2.0 signed with the installer's key, pinned only, and signed with another key; the key
    file's text and the check arguments."""
    keys_folder = os.path.join(top, "keys")
    os.makedirs(keys_folder, mode=0o700)
    release = probe(probe_exe, "2.0")
    keys = {"pin": "sha256:" + hashlib.sha256(release).hexdigest()}
    for key, folder in (("installer", "signed"), ("other", "other")):
        public, secret = os.path.join(keys_folder, key + ".pub"), os.path.join(keys_folder, key + ".key")
        minisign("-G", "-W", "-p", public, "-s", secret)
        with open(public) as f:
            keys[key] = f.read()
        remote = os.path.join(served, folder, "tienda.2.exe")
        os.makedirs(os.path.dirname(remote))
        with open(remote, "wb") as f:
            f.write(release)
        minisign("-S", "-s", secret, "-m", remote)
    keys["other"] = "minisign:" + keys["other"].splitlines()[1]
    os.makedirs(os.path.join(served, "pinned"))
    with open(os.path.join(served, "pinned", "tienda.2.exe"), "wb") as f:
        f.write(release)
    return keys


def main():
    program, probe_exe, runas_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    top = tempfile.mkdtemp(prefix="morvel-win-elevation-")
    served = os.path.join(top, "served")
    os.makedirs(served)
    server = LoopbackNginx(served, os.path.join(top, "nginx"))
    try:
        if shutil.which("minisign") is None:
            print("skipped: minisign is not installed")
            return 77
        keys = serve_releases(probe_exe, top, served)
        server.start()
        results = [run_case(program, probe_exe, server, keys, top, i, case) for i, case in enumerate(CASES)]
        for i, items in enumerate([["{record}", "{folder}"], ["0123456789abcdef0123456789abcdef"]]):
            results.append(run_foreign_case(program, probe_exe, runas_exe, server, keys, top, len(CASES) + i,
                                            items))
    except NginxUnavailable as reason:
        print(f"skipped: {reason}")
        return 77
    finally:
        server.stop()
        shutil.rmtree(top, ignore_errors=True)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
