#!/usr/bin/env python3
"""End-to-end runs of the Windows program under Wine that the end of the session stops part-way, against
the slow scripted server of stop_run_test.py on 127.0.0.1.

A run without arguments, whose message box waits for a click, is ended too, with its record and status.

The session is ended as Wine ends it, with `wineboot --end-session` in the runs' own prefix: each top-level
window of each program is asked WM_QUERYENDSESSION, then told WM_ENDSESSION, and a program still there
after is ended. The launcher's window cannot answer while its thread runs the update; the run must stop
anyway, within seconds, with exit status 1115 (ERROR_SHUTDOWN_IN_PROGRESS; the Linux status of `wine`
carries its low 8 bits, 91), its record line ("ended by the end of the session ..."), nothing started, the
program file old and whole, and, when part of the body was on disk, that part kept with a description that
counts it, from which the next run goes on.

    windows_stop_test.py MorvelT_actual.exe started_probe.exe

Run on a display (xvfb-run), with WINEPREFIX naming a prefix the test may end sessions in.
"""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stop_run_test as stop  # noqa: E402

NAME = "tienda.exe"
REMOTE = "tienda.2.exe"
STATUS = 1115 & 0xFF
CAUSE = "the end of the session"
WINDOW_CAPTION = b"Quendal Web"  # ui/WindowLayout.h
# Wine's end of the session waits up to 5 s for a window's answer before it offers to end the program.
STOP_WITHIN_S = 15
RUN_TIMEOUT_S = 120

CASES = [
    ("end of the session in the body: partial kept and described, next run resumes", "body"),
    # The message loop runs (here, the box that tells a run without arguments to give some): the end of the
    # session ends it. (The 4 s before the request are too short for Wine to start wineboot in.)
    ("end of the session while the message box waits: it goes, the record is written", "box"),
]
PARTIAL = re.compile(r"\.tienda\.exe\.new-[0-9]+")


def probe(probe_exe, version, size=None):
    with open(probe_exe, "rb") as f:
        data = f.read()
    tail = b"\nversion=" + version.encode() + b"\n"
    if size is not None:
        data += b"\0" * (size - len(data) - len(tail))
    return data + tail


def wine(arguments, **kwargs):
    return subprocess.Popen(["wine"] + arguments, env=dict(os.environ, WINEDEBUG="-all"), **kwargs)


def end_session():
    subprocess.run(["wine", "wineboot", "--end-session"], env=dict(os.environ, WINEDEBUG="-all"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def records(errors):
    with open(errors, "rb") as f:
        return [line.removeprefix("MorvelT_actual: ") for line in f.read().decode(errors="replace").splitlines()
                if line.startswith("MorvelT_actual: ")]


def run_case(name, at, program, probe_exe, top, port, script):
    expect = stop.expect
    work = os.path.join(top, "work")
    os.makedirs(work)
    old = probe(probe_exe, "1.0")
    with open(os.path.join(work, NAME), "wb") as f:
        f.write(old)
    pin = "sha256:" + hashlib.sha256(stop.NEW).hexdigest()
    arguments = [program, f"http://127.0.0.1:{port}/", REMOTE, pin] if at == "body" else [program]
    errors = os.path.join(top, "errors1")
    script.mode = "trickle"
    with open(errors, "wb") as err:
        launcher = wine(arguments, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    try:
        if at == "body":
            stop.wait_for(lambda: any(os.path.getsize(os.path.join(work, n)) >= stop.MIB // 2
                                      for n in partial_files(work)), 90, "the first part of the body on disk")
            time.sleep(0.5)
        else:
            stop.wait_for(lambda: launcher.poll() is not None or window_up(), 90, "the launcher's window")
            time.sleep(1)
        sent = time.monotonic()
        ender = threading.Thread(target=end_session)
        ender.start()
        status = launcher.wait(timeout=RUN_TIMEOUT_S)
        took = time.monotonic() - sent
        ender.join()
    finally:
        if launcher.poll() is None:
            launcher.kill()
            launcher.wait()
        script.release.set()
    lines = records(errors)
    expect(len(lines) == 1, f"record lines: {lines}")
    record = lines[0]
    expect(status == STATUS, f"exit status {status}, expected {STATUS}; record: {record}")
    expect(took < STOP_WITHIN_S, f"the launcher took {took:.1f} s to end after the end of the session")
    expect(not os.path.exists(os.path.join(work, "started")), f"a program was started: {record}")
    with open(os.path.join(work, NAME), "rb") as f:
        expect(f.read() == old, "the program file is not the old one, whole")
    if at == "box":
        expect(record == "started without arguments; nothing fetched, written or started", f"record: {record}")
        return
    expect(record.startswith(f"ended by {CAUSE} before the update was done: ") and
           record.endswith(f"kept {NAME}; nothing started"), f"record: {record}")
    files = partial_files(work)
    expect(len(files) == 1, f"partial files: {files}")
    size = os.path.getsize(os.path.join(work, files[0]))
    with open(os.path.join(work, ".tienda.exe.new-partial")) as f:
        description = dict(line.split(" ", 1) for line in f.read().splitlines()[1:])
    expect(description.get("file") == files[0] and description.get("stored") == str(size) and
           description.get("length") == str(len(stop.NEW)), f"description {description}, partial file of {size}")
    with open(os.path.join(work, files[0]), "rb") as f:
        expect(f.read() == stop.NEW[:size], "the partial file is not the start of the download")

    script.requests.clear()
    script.mode = "whole"
    errors2 = os.path.join(top, "errors2")
    with open(errors2, "wb") as err:
        second = wine(arguments, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        second.wait(timeout=RUN_TIMEOUT_S)
    lines2 = records(errors2)
    expect(second.returncode == 0 and len(lines2) == 1 and lines2[0].startswith(f"updated {NAME} ") and
           "resumed at" in lines2[0], f"the next run: status {second.returncode}, record {lines2}")
    expect(script.requests == [(f"bytes={size}-", stop.ETAG)], f"the next run asked {script.requests}")
    with open(os.path.join(work, NAME), "rb") as f:
        expect(f.read() == stop.NEW, "the program installed by the next run is not the new one, whole")


def partial_files(work):
    return sorted(n for n in os.listdir(work) if PARTIAL.fullmatch(n))


def window_up():
    """Whether the launcher's window is on the display, by its caption."""
    found = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return WINDOW_CAPTION in found.stdout


def main():
    program, probe_exe = (os.path.abspath(a) for a in sys.argv[1:3])
    # The new program: the probe, padded to the size the server's trickle is made for.
    stop.NEW = probe(probe_exe, "2.0", stop.NEW_SIZE)
    with tempfile.TemporaryDirectory(prefix="morvel-win-stop-") as top:
        failed = stop.run_cases(CASES, top, lambda case: case[0],
                                lambda case, folder, port, script: run_case(case[0], case[1], program,
                                                                            probe_exe, folder, port, script))
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
