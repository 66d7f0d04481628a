#!/usr/bin/env python3
"""End-to-end runs of the built launcher that the system asks to end part-way: SIGTERM, SIGINT and SIGHUP
sent to the started process while it downloads from a slow scripted server on 127.0.0.1, while it waits
between tries, and before its request.

Each stopped run must end within a few seconds with exit status 128 + the signal and its record line
("ended by SIG... "), start nothing, and leave the program file old and whole. A run stopped part-way
through the body keeps the partial file with a description that counts exactly the bytes on disk; the
next run, let to end, asks for the rest with If-Range and installs the new program whole.

    stop_run_test.py PROGRAM

Exit status 0 when every case passes, 1 when one fails.
"""

import dataclasses
import hashlib
import http.server
import os
import re
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_run_test as e2e  # noqa: E402

MIB = 1 << 20
REMOTE_NAME = "app.v2.exe"
TARGET = "app.exe"
DESCRIPTION = ".app.exe.new-partial"
ETAG = '"v1"'
# Sent at once; the rest of the first answer trickles, so that the stop finds the run in its reads.
FAST_PART = 3 * MIB // 2
NEW_SIZE = 3 * MIB
# From the signal to the end of the process: the run's waits end at once, and the end has no pause.
STOP_WITHIN_S = 5
RUN_TIMEOUT_S = 60


def new_program():
    head = b"#!/bin/sh\nexit 0\n"
    return head + bytes(range(256)) * ((NEW_SIZE - len(head)) // 256 + 1)


NEW = new_program()[:NEW_SIZE]
PIN = "sha256:" + hashlib.sha256(NEW).hexdigest()


@dataclasses.dataclass
class Case:
    name: str
    signal: signal.Signals
    # When the signal is sent: "body" (part of the body on disk, the rest trickling), "retry wait" (the
    # server asked to be tried again in 20 s), "wait after part" (the same after a first answer that sent
    # part of the body and was reset) or "start delay" (the launcher's 4 s before its request).
    at: str


CASES = [
    Case("SIGTERM in the body: partial kept and described, next run resumes", signal.SIGTERM, "body"),
    Case("SIGINT in the body: partial kept and described, next run resumes", signal.SIGINT, "body"),
    Case("SIGHUP in the body: partial kept and described, next run resumes", signal.SIGHUP, "body"),
    Case("SIGTERM in the wait before another try: ends at once, nothing more asked", signal.SIGTERM,
         "retry wait"),
    Case("SIGHUP in the wait after a reset part-way: partial kept and described, next run resumes",
         signal.SIGHUP, "wait after part"),
    Case("SIGINT before the request: nothing fetched, written or started", signal.SIGINT, "start delay"),
]


class Script:
    """What the server does, per run: a list of the requests it saw, and how it answers the next."""

    def __init__(self):
        self.requests = []
        # "trickle", "busy" (503, Retry-After: 20), "cut" (part of the body, a reset, then busy) or "whole"
        self.mode = "trickle"
        self.release = threading.Event()  # ends a trickle


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        script = self.server.script
        script.requests.append((self.headers.get("Range"), self.headers.get("If-Range")))
        if script.mode == "busy" or (script.mode == "cut" and len(script.requests) > 1):
            self.send_response(503)
            self.send_header("Retry-After", "20")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        wanted = re.fullmatch(r"bytes=([0-9]+)-", self.headers.get("Range") or "")
        if wanted and self.headers.get("If-Range") == ETAG:
            start = int(wanted.group(1))
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{NEW_SIZE - 1}/{NEW_SIZE}")
        else:
            start = 0
            self.send_response(200)
        self.send_header("ETag", ETAG)
        self.send_header("Content-Length", str(NEW_SIZE - start))
        self.end_headers()
        try:
            if script.mode == "whole":
                self.wfile.write(NEW[start:])
                return
            self.wfile.write(NEW[start:FAST_PART])
            self.wfile.flush()
            if script.mode == "cut":
                # Time for the launcher to read it all, then a reset.
                self.close_connection = True
                time.sleep(1)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                return
            # A byte now and then, for as long as the test holds it: the launcher waits in its reads.
            at = FAST_PART
            while not script.release.wait(0.5) and at < NEW_SIZE:
                self.wfile.write(NEW[at:at + 1])
                self.wfile.flush()
                at += 1
        except OSError:
            pass  # the launcher went: what it kept is what the test looks at


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A launcher that went while the server read or wrote is what the cases are about.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class CaseFailure(AssertionError):
    pass


def expect(condition, message):
    if not condition:
        raise CaseFailure(message)


def partial_files(work):
    return sorted(n for n in os.listdir(work) if e2e.TEMPORARY.fullmatch(n))


def described(work):
    with open(os.path.join(work, DESCRIPTION)) as f:
        return dict(line.split(" ", 1) for line in f.read().splitlines()[1:])


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise CaseFailure(f"{what} did not happen within {timeout} s")


def run_case(case, program, top, port, script, decoy):
    work = os.path.join(top, "work")
    os.makedirs(work)
    started_log = os.path.join(top, "started.log")
    old = e2e.version_script("old", started_log, os.path.join(top, "release"))
    with open(os.path.join(work, TARGET), "wb") as f:
        f.write(old)
    os.chmod(os.path.join(work, TARGET), 0o700)
    env = e2e.launcher_env(decoy)
    errors = os.path.join(top, "errors1")
    script.mode = {"retry wait": "busy", "wait after part": "cut"}.get(case.at, "trickle")
    with open(errors, "wb") as err:
        launcher = subprocess.Popen([program, f"http://127.0.0.1:{port}/", REMOTE_NAME, PIN], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True)
    try:
        if case.at == "body":
            # The file grows by writes of about 1 MiB: one on disk, the rest of the fast part is in hand.
            wait_for(lambda: any(os.path.getsize(os.path.join(work, n)) >= MIB // 2 for n in partial_files(work)),
                     30, "the first part of the body on disk")
            time.sleep(0.5)
        elif case.at in ("retry wait", "wait after part"):
            asked = 1 if case.at == "retry wait" else 2
            wait_for(lambda: len(script.requests) == asked, 30, f"request {asked}")
            time.sleep(1)
        else:
            time.sleep(1)
        sent = time.monotonic()
        launcher.send_signal(case.signal)
        status = launcher.wait(timeout=RUN_TIMEOUT_S)
        took = time.monotonic() - sent
    finally:
        if launcher.poll() is None:
            launcher.kill()
            launcher.wait()
        script.release.set()
    name = case.signal.name
    expect(status == 128 + case.signal.value, f"exit status {status}, expected {128 + case.signal.value}")
    expect(took < STOP_WITHIN_S, f"the launcher took {took:.1f} s to end after {name}")
    record = e2e.record_of(errors)
    expect(not os.path.exists(started_log), f"a program was started: {record}")
    with open(os.path.join(work, TARGET), "rb") as f:
        expect(f.read() == old, "the program file is not the old one, whole")
    if case.at == "start delay":
        expect(record == f"ended by {name} before the update began; nothing fetched, written or started",
               f"record: {record}")
        expect(script.requests == [], f"requests made: {script.requests}")
        expect(partial_files(work) == [], "a temporary file was left")
        return
    expect(record.startswith(f"ended by {name} before the update was done: ") and
           record.endswith(f"kept {TARGET}; nothing started"), f"record: {record}")
    if case.at != "body":
        # The note of the try whose wait the stop cut short says so.
        expect(re.search(r"503, stopped in a wait of 2[0-9]\.[0-9] s\); kept", record), f"record: {record}")
    if case.at == "retry wait":
        expect(len(script.requests) == 1, f"{len(script.requests)} requests, expected the one before the wait")
        expect(not os.path.exists(os.path.join(work, DESCRIPTION)), "a description without a body")
        return

    # The partial file and a description that counts exactly what it holds, of the right file.
    files = partial_files(work)
    expect(len(files) == 1, f"partial files: {files}")
    size = os.path.getsize(os.path.join(work, files[0]))
    description = described(work)
    expect(description.get("file") == files[0], f"the description names {description.get('file')}, not {files[0]}")
    expect(description.get("stored") == str(size), f"the description counts {description.get('stored')} bytes, "
                                                   f"the partial file holds {size}")
    expect(description.get("length") == str(NEW_SIZE) and description.get("validator") == ETAG,
           f"description: {description}")
    expect(size >= FAST_PART, f"only {size} bytes kept")
    with open(os.path.join(work, files[0]), "rb") as f:
        expect(f.read() == NEW[:size], "the partial file is not the start of the download")

    # The next run goes on from there and installs the new program whole.
    script.requests.clear()
    script.mode = "whole"
    errors2 = os.path.join(top, "errors2")
    with open(errors2, "wb") as err:
        second = subprocess.run([program, f"http://127.0.0.1:{port}/", REMOTE_NAME, PIN], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                timeout=RUN_TIMEOUT_S)
    record2 = e2e.record_of(errors2)
    expect(second.returncode == 0, f"the next run ended with {second.returncode}: {record2}")
    expect(script.requests == [(f"bytes={size}-", ETAG)], f"the next run asked {script.requests}, "
                                                          f"expected the rest from byte {size}")
    expect(record2.startswith(f"updated {TARGET} ") and "resumed at" in record2, f"next run's record: {record2}")
    with open(os.path.join(work, TARGET), "rb") as f:
        expect(f.read() == NEW, "the program installed by the next run is not the new one, whole")


def run_cases(cases, top, name_of, run_one):
    """Runs each case against a scripted server of its own, in a folder of its own under top, with
    run_one(case, folder, port, script); prints each outcome and returns how many failed."""
    failed = 0
    for index, case in enumerate(cases):
        script = Script()
        server = Server(("127.0.0.1", 0), Handler)
        server.script = script
        threading.Thread(target=server.serve_forever, daemon=True).start()
        folder = os.path.join(top, f"case{index}")
        os.makedirs(folder)
        try:
            run_one(case, folder, server.server_address[1], script)
            print(f"ok   {name_of(case)}")
        except CaseFailure as e:
            failed += 1
            print(f"FAIL {name_of(case)}: {e}")
        except Exception:
            failed += 1
            print(f"FAIL {name_of(case)}:\n{traceback.format_exc()}")
        finally:
            script.release.set()
            server.shutdown()
            server.server_close()
    print(f"{len(cases) - failed} of {len(cases)} cases passed")
    return failed


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="morvel-stop-") as top:
        decoy = os.path.join(top, "decoy")
        os.makedirs(decoy)
        failed = run_cases(CASES, top, lambda case: case.name,
                           lambda case, folder, port, script: run_case(case, program, folder, port, script,
                                                                       decoy))
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
