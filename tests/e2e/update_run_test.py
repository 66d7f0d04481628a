#!/usr/bin/env python3
"""End-to-end runs of the built launcher against nginx on 127.0.0.1.

Each case gets its own working folder with real files, runs the program there (offscreen) and checks what the
folder holds afterwards, which program was started and how, and the exit status. The "programs" are shell
scripts that record their start in a log outside the working folder. The cases of a group run side by side,
since most of a run is the launcher's own fixed waits.

    update_run_test.py PROGRAM GROUP
        GROUP: outcomes, arguments, responses, full-disk, start-delay, kills, together, standard-streams,
               no-display, display

Exit status 0 when every case passes, 1 when one fails, 77 (skipped) when nginx or, for full-disk, a small
tmpfs, for display, Xvfb cannot be had.
"""

import dataclasses
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import LoopbackNginx, NginxUnavailable, free_port  # noqa: E402

SKIP = 77

REMOTE_NAME = "app.v2.exe"  # everything from the first "." goes: the program file is app.exe
TARGET = "app.exe"
BACKUP = "app.bak"
RECORD_PREFIX = "MorvelT_actual: "
# The temporary file of a new program beside TARGET, as the launcher names it.
TEMPORARY = re.compile(r"\.app\.exe\.new-[0-9]+")
# What a run that ended part-way leaves beside TARGET for the next one to go on with.
DESCRIPTION = ".app.exe.new-partial"

# A run takes about 4 s before the request and 1 s after each body read; this is far beyond that.
RUN_TIMEOUT_S = 45
# A started program records its start within moments, but a busy machine can take many seconds; the
# launcher does not wait for it to get that far. The wait ends when the record is there.
START_TIMEOUT_S = 60
# How long to look for a start that must not happen, after the launcher has ended.
NO_START_GRACE_S = 2
# The request may not come before this long after the launcher was started, since its window is built
# after that and the update waits this long from there. Allowance: nginx logs in whole milliseconds.
START_DELAY_S = 4.0
CLOCK_ALLOWANCE_S = 0.005

UMASK = 0o027
OLD_MODE = 0o700  # unlike the default (0o755 less UMASK), so that keeping it shows
NEW_DEFAULT_MODE = 0o755 & ~UMASK

FILE_SIZE_LIMIT = 64 * 1024  # below the new version's size, above everything else a run writes
NEW_VERSION_PADDING = 256 * 1024  # also makes the body arrive in several reads

REQUEST_HEADERS = {
    "user_agent": "Mozilla/4.0",
    "accept": "text/html, */*",
    "accept_encoding": "identity",
    "connection": "Keep-Alive",
    "proxy_connection": "Keep-Alive",
    "cache_control": "no-cache",
}


def version_script(version, started_log, release_file, padding=0, signals_file=None, environment_file=None):
    """A program that records (version, $0, argument count, working folder), then stays running until
    the test releases it, so that a launcher that waited for it would never end. With signals_file it
    also writes there the signals it was started with ignored (the SigIgn mask of /proc/PID/status); with
    environment_file, the environment it was started with (/proc/PID/environ, before the shell adds to it).
    Both are written before the start is recorded."""
    body = (
        "#!/bin/sh\n"
        + (f"sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '{signals_file}'\n" if signals_file else "")
        + (f"cat /proc/$$/environ > '{environment_file}'\n" if environment_file else "")
        + f"printf '%s\\t%s\\t%s\\t%s\\n' '{version}' \"$0\" \"$#\" \"$(pwd -P)\" >> '{started_log}'\n"
        "i=0\n"
        # It also ends once the test's folder is gone, so that none outlives the run that started it.
        f"while [ ! -e '{release_file}' ] && [ -d '{os.path.dirname(release_file)}' ] && [ $i -lt 600 ]; do\n"
        "  sleep 0.1; i=$((i+1))\n"
        "done\n"
    )
    if padding:
        line = "# " + "-" * 76 + "\n"
        body += line * (padding // len(line) + 1)
    return body.encode()


@dataclasses.dataclass
class Case:
    name: str
    # Working folder before the run: TARGET is "old", "dir" or None; BACKUP is "earlier" or None.
    target_before: str | None
    backup_before: str | None
    # What the server does with the request: "new", "empty" (0-byte file), "missing" (404),
    # "redirect" (302 to the new file), "down" (nothing listens on the port).
    server: str
    # What stops the write: None, "file-size-limit" (RLIMIT_FSIZE, which root cannot pass either) or
    # "full-disk" (the working folder is a tmpfs too small for the new version).
    write_fault: str | None
    # Afterwards: TARGET holds "new", "old", "dir" or None; BACKUP holds "old", "earlier" or None;
    # the version started, or None.
    target_after: str | None
    backup_after: str | None
    started: str | None
    # The record line on standard error, a pattern that must match it whole.
    record: str = ""
    check_request: bool = False
    # The arguments, when not the usual ones: URL_BASE with {http} for the case's folder on nginx and
    # {port} for nginx's port; REMOTE_NAME, which also gives TARGET and BACKUP their stem (None: the
    # launcher gets URL_BASE alone).
    url: str | None = None
    remote: str | None = REMOTE_NAME
    # More in the working folder before: "leftovers" (temporary files of killed runs and names like
    # them), "outside" (REMOTE_NAME names a folder outside the working folder), "link-dir" (TARGET is a
    # symbolic link to a folder).
    extra: str | None = None
    # Whether the GET reaches nginx.
    requested: bool = True
    # The launcher's exit status.
    status: int = 0


URL = r"http://127\.0\.0\.1:[0-9]+/case[0-9]+/app\.v2\.exe"
UPDATED = rf"updated app\.exe from {URL} \(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); not checked; "
NOT_FOUND = rf"update failed: cannot fetch {URL}: the server answered 404 Not Found; not checked; "
EMPTY = rf"update failed: nothing fetched from {URL}; not checked; "
TOO_LARGE = r"update failed: cannot write \./\.app\.exe\.new-[0-9]+: File too large; not checked; "
NO_SPACE = (r"update failed: the disk is full: the new app\.exe needs [0-9.]+ kB and only [0-9.]+ kB of it fit; "
            r"nothing was replaced; not checked; ")
# A server that is down is tried four times.
DOWN = (r"update failed: cannot connect to 127\.0\.0\.1:[0-9]+: Connection refused; after 4 tries "
        r"\((no connection, waited [0-9]\.[0-9] s; ){3}no connection\); not checked; ")
STARTED_OLD = "kept app\\.exe; started app\\.exe"
# A run that finds no program file names the absolute folder it looked in.
IN_FOLDER = r" in /[^;]+"

OUTCOMES = [
    Case("first update: old file moves to the backup", "old", None, "new", None, "new", "old", "new",
         UPDATED + r"old program kept as app\.bak; started app\.exe", check_request=True),
    Case("not found: old file stays, no backup", "old", None, "missing", None, "old", None, "old",
         NOT_FOUND + STARTED_OLD),
    Case("empty body: old file stays, no backup", "old", None, "empty", None, "old", None, "old",
         EMPTY + STARTED_OLD),
    Case("write fails: old file stays, no backup", "old", None, "new", "file-size-limit", "old", None, "old",
         TOO_LARGE + STARTED_OLD),
    Case("later update: earlier backup kept", "old", "earlier", "new", None, "new", "earlier", "new",
         UPDATED + r"earlier backup app\.bak left as it was; started app\.exe"),
    Case("server down with a backup: both unchanged", "old", "earlier", "down", None, "old", "earlier",
         "old", DOWN + STARTED_OLD),
    Case("write fails with a backup: both unchanged", "old", "earlier", "new", "file-size-limit", "old",
         "earlier", "old", TOO_LARGE + STARTED_OLD),
    Case("no old file: new file written and started", None, None, "new", None, "new", None, "new",
         UPDATED + r"there was no old program" + IN_FOLDER + r"; started app\.exe"),
    Case("no old file, not found: nothing started", None, None, "missing", None, None, None, None,
         NOT_FOUND + r"no app\.exe" + IN_FOLDER + r"; nothing started"),
    Case("program file is a folder: left alone", "dir", None, "new", None, "dir", None, None,
         r"update failed: cannot replace app\.exe: it is a folder; not checked; app\.exe is a folder, left as "
         r"it was; nothing started"),
    Case("program file links to a folder: left alone", "link-dir", None, "new", None, "link-dir", None, None,
         r"update failed: cannot replace app\.exe: it is a folder; not checked; app\.exe is a folder, left as "
         r"it was; nothing started", extra="link-dir"),
    Case("leftovers of killed runs: removed, other names kept", "old", None, "new", None, "new", "old", "new",
         UPDATED + r"old program kept as app\.bak; started app\.exe; removed 2 files left by "
         r"earlier runs", extra="leftovers"),
]

# Arguments a caller may get wrong. Each ends in a defined outcome, exit status 0, with nothing written
# outside the program file and its backup.
KB64 = 64 * 1024
ARGUMENTS = [
    Case("absolute stem: refused, nothing fetched", None, None, "new", None, None, None, None,
         r"refused: the program file /.*/outside/app\.exe lies outside the working folder; nothing fetched, "
         r"written or started", extra="outside", requested=False),
    Case("plain subfolder in the stem: updated there", "old", None, "new", None, "new", "old", "new",
         rf"updated v2/app\.exe from http://127\.0\.0\.1:[0-9]+/case[0-9]+/v2/app\.v2\.exe "
         r"\(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); not checked; old program kept as v2/app\.bak; "
         r"started v2/app\.exe",
         remote="v2/app.v2.exe"),
    # A stem that names no file would make the program a hidden ".exe", fetched from whatever the server
    # answers for the name (a folder's listing).
    Case("both arguments empty: refused, nothing fetched", "old", None, "missing", None, "old", None, None,
         r"refused: no REMOTE_NAME was given, so no program file is named; nothing fetched, written or started",
         url="", remote="", requested=False),
    Case("one argument: refused, nothing fetched", "old", None, "missing", None, "old", None, None,
         r"refused: no REMOTE_NAME was given, so no program file is named; nothing fetched, written or started",
         remote=None, requested=False),
    Case("name without a dot: refused, nothing fetched", "old", None, "new", None, "old", None, None,
         r'refused: REMOTE_NAME "app" names no program file \(the file is named by REMOTE_NAME up to its first '
         r'"\."\); nothing fetched, written or started', remote="app", requested=False),
    Case("URL without a scheme: old file started", "old", None, "new", None, "old", None, "old",
         r"update failed: cannot fetch 127\.0\.0\.1:[0-9]+/case[0-9]+/app\.v2\.exe: the URL has no scheme and "
         r"host; not checked; " + STARTED_OLD, url="127.0.0.1:{port}/{slug}", requested=False),
    Case("unknown scheme without a port: old file started", "old", None, "new", None, "old", None, "old",
         r"update failed: cannot fetch ftp://127\.0\.0\.1/case[0-9]+/app\.v2\.exe: the scheme ftp is none of "
         r"http and https, the only ones fetched; not checked; " + STARTED_OLD, url="ftp://127.0.0.1/{slug}",
         requested=False),
    Case("unknown scheme with a port: nothing fetched, old file started", "old", None, "new", None, "old", None,
         "old", r"update failed: cannot fetch htps://127\.0\.0\.1:[0-9]+/case[0-9]+/app\.v2\.exe: the scheme "
         r"htps is none of http and https, the only ones fetched; not checked; " + STARTED_OLD,
         url="htps://127.0.0.1:{port}/{slug}", requested=False),
    Case("64 KiB URL_BASE: refused by the server, old file started", "old", None, "new", None, "old", None,
         "old", r"update failed: cannot fetch http://.{65536,}: the server answered 414 Request-URI Too Large; "
         r"not checked; " + STARTED_OLD, url="{http}/" + "u" * KB64),
    Case("64 KiB REMOTE_NAME: no such name, nothing written", None, None, "missing", None, None, None, None,
         r"update failed: cannot fetch http://.{65536,}: the server answered 414 Request-URI Too Large; "
         r"not checked; no n{65536}\.exe" + IN_FOLDER + r"; nothing started", remote="n" * KB64 + ".v2.exe"),
    # The request carries each byte above 127 as %XX, which nginx takes back to the file's own bytes.
    Case("bytes that are not UTF-8: fetched and started under those bytes", "old", None, "new", None, "new",
         "old", "new",
         r"updated app\\xFF\.exe from http://127\.0\.0\.1:[0-9]+/case[0-9]+/app\\xFF\.v2\.exe "
         r"\(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); not checked; old program kept as app\\xFF\.bak; "
         r"started app\\xFF\.exe",
         remote=os.fsdecode(b"app\xff.v2.exe")),
    Case("UTF-8 name: fetched and started under that name", None, None, "new", None, "new", None, "new",
         r"updated a\u00f1o\.exe from http://127\.0\.0\.1:[0-9]+/case[0-9]+/a\u00f1o\.v2\.exe "
         r"\(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); not checked; there was no old program" + IN_FOLDER + r"; "
         r"started a\u00f1o\.exe",
         remote="a\u00f1o.v2.exe"),
    # A space goes out as %20 in the request line.
    Case("name with a space: fetched and started under that name", None, None, "new", None, "new", None, "new",
         r"updated my app\.exe from http://127\.0\.0\.1:[0-9]+/case[0-9]+/my app\.v2\.exe "
         r"\(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); not checked; there was no old program" + IN_FOLDER + r"; "
         r"started my app\.exe",
         remote="my app.v2.exe"),
]

RESPONSES = [
    Case("302 to the file is followed", "old", None, "redirect", None, "new", "old", "new",
         UPDATED + r"old program kept as app\.bak; started app\.exe"),
    Case("404 with a backup: old file started", "old", "earlier", "missing", None, "old", "earlier", "old",
         NOT_FOUND + STARTED_OLD),
    Case("server down, no old file: nothing started", None, None, "down", None, None, None, None,
         DOWN + r"no app\.exe" + IN_FOLDER + r"; nothing started"),
]

FULL_DISK = [
    Case("disk full: old file stays, no temporary left", "old", None, "new", "full-disk", "old", None,
         "old", NO_SPACE + STARTED_OLD),
]

# Every case checks that the request comes no earlier than the start delay allows, but side by side the
# launchers start up slowly enough to hide a delay that ends early; alone, little hides it.
START_DELAY = [
    Case("alone: the request waits for the start delay", "old", None, "new", None, "new", "old", "new",
         UPDATED + r"old program kept as app\.bak; started app\.exe"),
]


@dataclasses.dataclass
class Streams(Case):
    """A run started with its standard streams in a state a careless caller leaves them in: "pipe-gone"
    (standard error a pipe whose reader has closed it) or "closed" (descriptors 0, 1 and 2 closed). The
    record line cannot be read then; instead the started program must have SIGPIPE at its default and
    nginx must have received nothing but the request."""
    streams: str = "pipe-gone"


@dataclasses.dataclass
class NoDisplay(Case):
    """A run started as a service, a scheduled job or an ssh session starts it: DISPLAY and WAYLAND_DISPLAY
    unset, QT_QPA_PLATFORM unset unless platform gives its value. argv, when given, is the whole argument
    list; stdout, a pattern that standard output must match whole (else it must be empty), or output, a
    device that standard output goes to instead; no record is expected when record is None, and standard
    error must then match stderr whole. A program that is started must get the launcher's environment as it
    was given, nothing added, removed or changed."""
    argv: list | None = None
    stdout: str = ""
    platform: str | None = None
    output: str | None = None
    stderr: str = ""


@dataclasses.dataclass
class Display(NoDisplay):
    """A run on a display of its own (Xvfb), as a desktop session starts it: DISPLAY set, and
    DESKTOP_STARTUP_ID, which the desktop gives the programs it starts and Qt takes for its window."""


@dataclasses.dataclass
class Kills:
    """Runs killed with SIGKILL at many instants, in a few working folders side by side, each run starting
    from what the killed one before it left; then one run in each folder that is let to end."""
    name: str
    # (anchor, seconds): after the launch (before and during the GET and the pause after it), or after
    # the run's temporary file appears (the write, the flush, the backup, the rename, the start).
    instants: list
    folders: int


@dataclasses.dataclass
class Together:
    """Two launchers started at the same moment in one working folder, for the same program file."""
    name: str
    old_before: bool


STANDARD_STREAMS = [
    Streams("standard error a pipe with no reader: updated, exit status 0", "old", None, "new", None, "new",
            "old", "new", streams="pipe-gone"),
    Streams("descriptors 0-2 closed: updated, exit status 0, only the request reaches the server", "old",
            None, "new", None, "new", "old", "new", streams="closed"),
]

NOT_SHOWN = "; the window was not shown: no display could be opened"
UPDATED_OLD_KEPT = UPDATED + r"old program kept as app\.bak; started app\.exe"
NO_DISPLAY = [
    NoDisplay("no display: updated and started, the record says the window was not shown", "old", None, "new",
              None, "new", "old", "new", UPDATED_OLD_KEPT + NOT_SHOWN),
    # A platform the caller names is tried first; offscreen stands in when none of them opens, and only
    # the caller's own choice of offscreen goes unremarked.
    *(NoDisplay(f"no display, QT_QPA_PLATFORM={platform!r}: {outcome}", "old", None, "new", None, "new", "old",
                "new", UPDATED_OLD_KEPT + ending, platform=platform)
      for platform, outcome, ending in [
          ("", "taken as unset, drawn offscreen", NOT_SHOWN),
          ("xcb", "cannot open, drawn offscreen", NOT_SHOWN),
          ("wayland;xcb", "neither opens, drawn offscreen", NOT_SHOWN),
          ("xcb;offscreen", "the caller's own fallback, said as for any other", NOT_SHOWN),
          ("offscreen", "the caller's choice, nothing said", ""),
      ]),
    # No box waits for a click nobody can give: the run ends at once, well within RUN_TIMEOUT_S.
    NoDisplay("no display, no arguments: ends at once with its record", "old", None, "new", None, "old", None,
              None, r"started without arguments; nothing fetched, written or started" + NOT_SHOWN, argv=[],
              requested=False),
    NoDisplay("no display, --version alone: the version on standard output, nothing else", "old", None, "new",
              None, "old", None, None, None, argv=["--version"], requested=False,
              stdout=r"MorvelT_actual [0-9]+\.[0-9]+\.[0-9]+\n"),
    NoDisplay("no display, --help alone: the usage on standard output, nothing else", "old", None, "new", None,
              "old", None, None, None, argv=["--help"], requested=False,
              stdout=r"Usage: MorvelT_actual URL_BASE REMOTE_NAME \[CHECK\]\n.*--version.*\n"),
    # A text that did not reach its reader is no success.
    *(NoDisplay(f"{option} into a full device: exit status 1, the failure on standard error", "old", None, "new",
                None, "old", None, None, None, argv=[option], requested=False, status=1, output="/dev/full",
                stderr=rf"MorvelT_actual: cannot write the text of {option} to standard output: No space left on "
                       r"device\n")
      for option in ("--version", "--help")),
    # Not alone, an option is a URL_BASE like any other first argument.
    NoDisplay("--version and a name: taken as URL_BASE, the nameless stem refused", "old", None, "new", None,
              "old", None, None, r'refused: REMOTE_NAME "app" names no program file \(the file is named by '
              r'REMOTE_NAME up to its first "\."\); nothing fetched, written or started' + NOT_SHOWN,
              remote="app", argv=["--version", "app"], requested=False),
]

DISPLAY = [
    Display("a display: shown, and the started program gets the environment as given", "old", None, "new", None,
            "new", "old", "new", UPDATED_OLD_KEPT),
]

# Large enough that the write and its flush take a while, so that kills land in them.
BIG_BODY = 24 * 1024 * 1024

KILLS = [
    Kills("killed at any instant: the program file whole, the backup old or absent, leftovers cleared",
          [("launch", t) for t in (3.0, 4.0, 4.3, 4.7, 5.0)]
          + [("temporary", t) for t in (0.0, 0.001, 0.003, 0.006, 0.012, 0.025, 0.05, 0.1, 0.2, 0.4, 1.6)],
          folders=4),
]

TOGETHER = [
    Together("two at once over an old program: it becomes the backup", True),
    Together("two at once with no program before: no backup", False),
]

GROUPS = {"outcomes": OUTCOMES, "arguments": ARGUMENTS, "responses": RESPONSES, "full-disk": FULL_DISK,
          "start-delay": START_DELAY, "kills": KILLS, "together": TOGETHER, "standard-streams": STANDARD_STREAMS,
          "no-display": NO_DISPLAY, "display": DISPLAY}


class CaseFailure(AssertionError):
    pass


def expect(condition, message):
    if not condition:
        raise CaseFailure(message)


def mount_small_tmpfs(path, size):
    os.makedirs(path)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", path],
                            capture_output=True, text=True)
    return result.returncode == 0, result.stderr.strip()


class CaseRun:
    """One case: its folders, files, the program run and the checks afterwards."""

    def __init__(self, case, index, program, top, served_root, server, decoy_dir):
        self.case = case
        self.program = program
        self.slug = f"case{index}"
        self.root = os.path.join(top, self.slug)
        self.work = os.path.join(self.root, "work")
        self.started_log = os.path.join(self.root, "started.log")
        self.release = os.path.join(self.root, "release")
        self.served_root = served_root
        self.server = server
        self.decoy_dir = decoy_dir
        self.mounted = False
        self.remote = case.remote or ""
        if case.extra == "outside":
            self.remote = os.path.join(self.root, "outside", REMOTE_NAME)
        stem = self.remote.split(".", 1)[0] if not self.remote.startswith(".") else ""
        self.target, self.backup = stem + ".exe", stem + ".bak"
        self.versions = {
            "old": version_script("old", self.started_log, self.release),
            "earlier": version_script("earlier", self.started_log, self.release),
            "new": version_script("new", self.started_log, self.release, NEW_VERSION_PADDING),
        }

    def url_base(self):
        if self.case.server == "down":
            return f"http://127.0.0.1:{free_port()}/{self.slug}"
        if self.case.url is not None:
            return self.case.url.format(http=self.server.url(f"/{self.slug}"), port=self.server.port,
                                        slug=self.slug)
        return self.server.url(f"/{self.slug}")

    def target_folder(self):
        """The folder that holds the program file, for names in the working folder."""
        return os.path.dirname(os.path.join(self.work, self.target))

    def prepare(self):
        os.makedirs(self.root)
        if self.case.write_fault == "full-disk":
            # Room for the old file and a little more, far from enough for the new version.
            ok, why = mount_small_tmpfs(self.work, "64k")
            if not ok:
                return f"cannot mount a small tmpfs for the working folder ({why or 'mount failed'})"
            self.mounted = True
        else:
            os.makedirs(self.work)
        os.makedirs(self.target_folder(), exist_ok=True)
        if self.case.target_before == "old":
            self.write(self.target, self.versions["old"], OLD_MODE)
        elif self.case.target_before == "dir":
            os.makedirs(os.path.join(self.work, self.target, "inside"))
        elif self.case.target_before == "link-dir":
            os.makedirs(os.path.join(self.root, "elsewhere", "inside"))
            os.symlink(os.path.join("..", "elsewhere"), os.path.join(self.work, self.target))
        if self.case.backup_before == "earlier":
            self.write(self.backup, self.versions["earlier"], OLD_MODE)
        if self.case.extra == "leftovers":
            # Two of its own form, then names that only look alike: another program's, other endings.
            for name in (".app.exe.new-123", ".app.exe.new-9876543210", ".other.exe.new-1", ".app.exe.new-x",
                         "app.exe.new-5"):
                self.write(name, b"left behind", 0o600)
        if self.case.extra == "outside":
            self.write(self.target, self.versions["old"], OLD_MODE)

        served = os.path.join(self.served_root, self.slug)
        os.makedirs(served)
        if self.case.server in ("new", "redirect"):
            source = os.path.join(self.served_root, f"{self.slug}-moved") if self.case.server == "redirect" \
                else served
            path = os.path.join(source, self.remote.lstrip("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(self.versions["new"])
        elif self.case.server == "empty":
            open(os.path.join(served, self.remote), "wb").close()
        return None

    def write(self, name, data, mode):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def snapshot(self):
        """The tree under the program file when it is a folder or links to one, else None."""
        def walk(path):
            if os.path.isdir(path) and not os.path.islink(path):
                return {n: walk(os.path.join(path, n)) for n in sorted(os.listdir(path))}
            with open(path, "rb") as f:
                return f.read()
        target = os.path.join(self.work, self.target)
        return walk(os.path.realpath(target)) if os.path.isdir(target) else None

    def arguments(self):
        if self.case.remote is None:
            return [self.url_base()]
        return [self.url_base(), self.remote]

    def environment(self, env):
        return env

    def output(self):
        """Where the launcher's standard output goes."""
        return os.path.join(self.root, "program-output.txt")

    def command(self):
        """The command line that starts the launcher."""
        return [self.program, *self.arguments()]

    def run_program(self):
        fault = self.case.write_fault

        def limits():
            if fault == "file-size-limit":
                resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
                # Ignored, the signal turns into a plain EFBIG from write(), as it would for a full disk.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        self.launched_env = self.environment(launcher_env(self.decoy_dir))
        output = self.output()
        self.errors = os.path.join(self.root, "program-errors.txt")
        with open(output, "wb") as out, open(self.errors, "wb") as err:
            self.launched_at = time.time()
            process = subprocess.Popen(self.command(), cwd=self.work, env=self.launched_env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       umask=UMASK, preexec_fn=limits, start_new_session=True)
            try:
                status = process.wait(timeout=RUN_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait()
                raise CaseFailure(f"the launcher did not end within {RUN_TIMEOUT_S} s (hung, or waits for "
                                  f"the program it started); output in {output}")
        return status

    def started_lines(self):
        try:
            with open(self.started_log, errors="surrogateescape") as f:
                return [line.split("\t") for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def check(self, dir_before, status):
        c = self.case
        expect(status == c.status, f"exit status {status}, expected {c.status}")

        # Which program was started, how and where.
        if c.started:
            deadline = time.monotonic() + START_TIMEOUT_S
            while not self.started_lines() and time.monotonic() < deadline:
                time.sleep(0.1)
        else:
            time.sleep(NO_START_GRACE_S)
        lines = self.started_lines()
        expect(len(lines) == (1 if c.started else 0),
               f"started {[line[0] for line in lines] or 'nothing'}, expected {c.started or 'nothing'}")
        if c.started:
            version, argv0, argc, cwd = lines[0]
            expect(version == c.started, f"started the {version!r} version, expected {c.started!r}")
            expect(cwd == os.path.realpath(self.work), f"started in {cwd}, expected the working folder")
            target = os.path.realpath(os.path.join(self.work, self.target))
            expect(os.path.realpath(os.path.join(cwd, argv0)) == target,
                   f"started as {argv0!r}, expected the path of {self.target} in the working folder")
            expect(argc == "0", f"started with {argc} arguments besides its own path, expected none")

        # What the folder of the program file holds: these names and nothing else (no temporary left
        # behind), and nothing beside that folder in the working folder.
        folder = self.work if c.extra == "outside" else self.target_folder()
        names = sorted(os.listdir(folder))
        if self.mounted and "lost+found" in names:
            names.remove("lost+found")
        wanted = [os.path.basename(n) for n, v in ((self.target, c.target_after), (self.backup, c.backup_after))
                  if v]
        if c.extra == "leftovers":
            wanted += [".other.exe.new-1", ".app.exe.new-x", "app.exe.new-5"]
        if c.extra == "outside":
            wanted = []  # the program file named lies outside
        wanted.sort()
        expect(names == wanted, f"the folder of {self.target} holds {names}, expected {wanted}")
        if os.path.realpath(folder) != os.path.realpath(self.work):
            top = os.path.relpath(folder, self.work).split(os.sep)[0]
            expect(os.listdir(self.work) == [top], f"working folder holds {os.listdir(self.work)}")
        target, backup = os.path.join(self.work, self.target), os.path.join(self.work, self.backup)
        if c.target_after == "dir":
            expect(self.snapshot() == dir_before, f"the folder {self.target} was changed")
        elif c.target_after == "link-dir":
            expect(os.readlink(target) == os.path.join("..", "elsewhere"), f"the link {self.target} was changed")
            expect(self.snapshot() == dir_before, f"the folder {self.target} links to was changed")
        elif c.target_after:
            expect(self.read(target) == self.versions[c.target_after],
                   f"{self.target} does not hold the {c.target_after} version")
            mode = stat.S_IMODE(os.stat(target).st_mode)
            wanted_mode = OLD_MODE if c.target_before == "old" else NEW_DEFAULT_MODE
            expect(mode == wanted_mode, f"{self.target} has mode {mode:o}, expected {wanted_mode:o}")
        if c.backup_after:
            expect(self.read(backup) == self.versions[c.backup_after],
                   f"{self.backup} does not hold the {c.backup_after} version")
        if c.extra == "outside":
            expect(sorted(os.listdir(os.path.dirname(self.remote))) == [TARGET]
                   and self.read(self.target) == self.versions["old"], "the folder outside was changed")

        self.check_record()
        if c.server == "down":
            return
        if not c.requested:
            expect(not any(f"/{self.slug}" in r["request"] for r in self.server.requests()),
                   "a request reached nginx")
        elif c.url is None and c.remote == REMOTE_NAME:
            self.check_request()

    def check_record(self):
        record = record_of(self.errors)
        expect(re.fullmatch(self.case.record, record, re.DOTALL),
               f"record {record[:300]!r} does not match {self.case.record[:300]!r}")

    def check_request(self):
        path = f"/{self.slug}/{REMOTE_NAME}"
        mine = [r for r in self.server.requests() if r["request"].split(" ")[1:2] == [path]]
        expect(mine, "no request reached nginx")
        first = mine[0]
        after = first["arrived"] - self.launched_at
        expect(after >= START_DELAY_S - CLOCK_ALLOWANCE_S,
               f"the request came {after:.3f} s after the launcher was started, before its "
               f"{START_DELAY_S:.0f} s start delay had passed")
        if not self.case.check_request:
            return
        expect(first["request"] == f"GET {path} HTTP/1.1",
               f"request line {first['request']!r}")
        expect(first["host"] == f"127.0.0.1:{self.server.port}", f"Host {first['host']!r}")
        for field, value in REQUEST_HEADERS.items():
            expect(first[field] == value, f"{field} {first[field]!r}, expected {value!r}")
        expect(len(mine) == 1, f"{len(mine)} requests for the file, expected one")

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def run(self):
        """Returns None when the case passes, "SKIP: why" when it cannot run here, or why it failed."""
        try:
            why = self.prepare()
            if why:
                return f"SKIP: {why}"
            dir_before = self.snapshot()
            status = self.run_program()
            self.check(dir_before, status)
            return None
        except CaseFailure as e:
            return str(e)
        except Exception:
            return traceback.format_exc()
        finally:
            open(self.release, "w").close()

    def cleanup(self):
        if not self.mounted:
            return
        # The released program may still be ending inside the folder; give it a moment, then detach.
        deadline = time.monotonic() + 10
        while subprocess.run(["umount", self.work], capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                subprocess.run(["umount", "-l", self.work], capture_output=True)
                break
            time.sleep(0.2)


def big_program(fill):
    """A program of BIG_BODY bytes that ends at once when started."""
    head = b"#!/bin/sh\nexit 0\n"
    return head + bytes([fill]) * (BIG_BODY - len(head))


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if TEMPORARY.fullmatch(n))


def sizes(folder):
    """The temporary files in folder by name, with their sizes; one removed meanwhile counts as empty."""
    found = {}
    for name in temporaries(folder):
        try:
            found[name] = os.path.getsize(os.path.join(folder, name))
        except FileNotFoundError:
            found[name] = 0
    return found


def launcher_env(decoy_dir):
    """The launcher's environment: offscreen, with a decoy program of the same name first on PATH."""
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", PATH=decoy_dir + os.pathsep + os.environ.get("PATH", ""))


def record_of(errors_file):
    """The record line the launcher wrote to standard error, without its prefix."""
    with open(errors_file, "rb") as f:
        lines = [line for line in f.read().decode(errors="surrogateescape").splitlines()
                 if line.startswith(RECORD_PREFIX)]
    expect(len(lines) == 1, f"{len(lines)} record lines on standard error, expected one")
    return lines[0][len(RECORD_PREFIX):]


class SpecialRun:
    """What the kill and two-at-once runs share with CaseRun: folders, the launcher's environment."""

    def __init__(self, case, index, program, top, served_root, server, decoy_dir):
        self.case = case
        self.program = program
        self.slug = f"case{index}"
        self.root = os.path.join(top, self.slug)
        self.served = os.path.join(served_root, self.slug)
        self.server = server
        self.env = launcher_env(decoy_dir)
        os.makedirs(self.root)
        os.makedirs(self.served)

    def serve(self, name, data):
        with open(os.path.join(self.served, name), "wb") as f:
            f.write(data)

    def working_folder(self, name, old):
        work = os.path.join(self.root, name)
        os.makedirs(work)
        if old is not None:
            with open(os.path.join(work, TARGET), "wb") as f:
                f.write(old)
            os.chmod(os.path.join(work, TARGET), OLD_MODE)
        return work

    def launch(self, work, remote, errors=subprocess.DEVNULL):
        return subprocess.Popen([self.program, self.server.url(f"/{self.slug}"), remote], cwd=work,
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=errors, umask=UMASK, start_new_session=True)

    def run(self):
        try:
            self.check()
            return None
        except CaseFailure as e:
            return str(e)
        except Exception:
            return traceback.format_exc()

    def cleanup(self):
        pass


class KillsRun(SpecialRun):
    OLD = b"#!/bin/sh\nexit 0\n# the old program\n"

    def check(self):
        self.new = big_program(0x4E)
        self.serve(REMOTE_NAME, self.new)
        kills = self.case
        chains = [kills.instants[i::kills.folders] for i in range(kills.folders)]
        results = [None] * len(chains)
        in_write = [0] * len(chains)

        def chain(i):
            try:
                in_write[i] = self.kill_chain(f"work{i}", chains[i])
            except CaseFailure as e:
                results[i] = f"folder work{i}: {e}"
            except Exception:
                results[i] = traceback.format_exc()

        threads = [threading.Thread(target=chain, args=(i,)) for i in range(len(chains))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        failures = [r for r in results if r]
        expect(not failures, "; ".join(failures))
        # Proof that the instants reach the write: a kill there leaves its temporary file.
        expect(sum(in_write) > 0, "no kill left a temporary file: none landed in the write")
        print(f"      {len(kills.instants)} kills, {sum(in_write)} of them during the write")

    def kill_chain(self, name, instants):
        work = self.working_folder(name, self.OLD)
        in_write = 0
        for anchor, delay in instants:
            at = f"killed {delay} s after the {anchor}"
            before = sizes(work)
            process = self.launch(work, REMOTE_NAME)
            launched = time.monotonic()
            try:
                if anchor == "launch":
                    deadline = launched + delay
                    while time.monotonic() < deadline:
                        expect(process.poll() is None, f"{at}: the run ended before the instant")
                        time.sleep(0.005)
                else:
                    deadline = launched + RUN_TIMEOUT_S
                    # A new temporary file, or the kept one of a killed run growing again.
                    while sizes(work).items() <= before.items():
                        expect(process.poll() is None, f"{at}: the run ended without writing a temporary file")
                        expect(time.monotonic() < deadline, f"{at}: no temporary file appeared")
                        time.sleep(0.0005)
                    time.sleep(delay)
            finally:
                process.kill()
                process.wait()
            left = self.check_whole(work, at)
            in_write += left

        # One run to the end: it clears what the killed ones left and puts the new program in place.
        errors = os.path.join(self.root, f"{name}-errors.txt")
        with open(errors, "wb") as err:
            process = self.launch(work, REMOTE_NAME, err)
            try:
                status = process.wait(timeout=RUN_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise CaseFailure(f"the last run did not end within {RUN_TIMEOUT_S} s")
        expect(status == 0, f"the last run's exit status {status}")
        expect(sorted(os.listdir(work)) == [BACKUP, TARGET], f"after the last run {sorted(os.listdir(work))}")
        expect(CaseRun.read(os.path.join(work, TARGET)) == self.new, "the last run did not put the new program")
        expect(CaseRun.read(os.path.join(work, BACKUP)) == self.OLD, "the backup is not the old program")
        record = record_of(errors)
        expect(re.fullmatch(rf"updated app\.exe from {URL} \(25\.2 MB, [0-9]+\.[0-9] s\); "
                            r"(resumed at [0-9.]+ [kM]B; )?not checked; "
                            r"(old program kept as|earlier backup) app\.bak.*; started app\.exe"
                            r"(; removed 1 file left by earlier runs)?", record),
               f"the last run's record {record!r}")
        return in_write

    def check_whole(self, work, at):
        """The state a kill may leave: returns 1 when it left a temporary file."""
        names = os.listdir(work)
        left = temporaries(work)
        others = set(names) - {TARGET, BACKUP, DESCRIPTION} - set(left)
        expect(not others, f"{at}: unexpected names {sorted(others)}")
        if DESCRIPTION in names:
            # What the description counts must be in the file it names, whenever the kill came.
            fields = dict(line.split(" ", 1) for line in
                          CaseRun.read(os.path.join(work, DESCRIPTION)).decode().splitlines()[1:])
            expect(fields["file"] in left, f"{at}: the description names {fields['file']}, which is not there")
            size = os.path.getsize(os.path.join(work, fields["file"]))
            expect(int(fields["stored"]) <= size,
                   f"{at}: the description counts {fields['stored']} bytes of a file of {size}")
        expect(len(left) <= 1, f"{at}: {len(left)} temporary files, the earlier ones were not cleared")
        target = CaseRun.read(os.path.join(work, TARGET)) if TARGET in names else None
        expect(target in (self.OLD, self.new),
               f"{at}: {TARGET} is {'missing' if target is None else f'{len(target)} bytes, neither program'}")
        if BACKUP in names:
            expect(CaseRun.read(os.path.join(work, BACKUP)) == self.OLD, f"{at}: {BACKUP} is not the old program")
        return 1 if left else 0


class TogetherRun(SpecialRun):
    OLD = b"#!/bin/sh\nexit 0\n# the program before both\n"

    def check(self):
        downloads = {"app.v2.exe": big_program(0x32), "app.v3.exe": big_program(0x33)}
        for remote, data in downloads.items():
            self.serve(remote, data)
        work = self.working_folder("work", self.OLD if self.case.old_before else None)
        processes = []
        for remote in downloads:
            errors = open(os.path.join(self.root, f"{remote}-errors.txt"), "wb")
            processes.append((remote, errors, self.launch(work, remote, errors)))
        for remote, errors, process in processes:
            try:
                status = process.wait(timeout=RUN_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                status = "none (hung)"
            errors.close()
            expect(status == 0, f"the run of {remote}: exit status {status}")
            # A run whose temporary file the other removed could not put its program in place. The
            # other's clean-up may take a file the moment it is made, before its lock is held; the run
            # that made it then writes under another name, and the clean-up counts the file it took.
            record = record_of(errors.name)
            expect(re.fullmatch(rf"updated app\.exe from http://127\.0\.0\.1:[0-9]+/{self.slug}/"
                                rf"{re.escape(remote)} \(25\.2 MB, [0-9]+\.[0-9] s\); .*; started app\.exe"
                                r"(; removed 1 file left by earlier runs)?",
                                record), f"the run of {remote}: record {record!r}")
        wanted = [BACKUP, TARGET] if self.case.old_before else [TARGET]
        expect(sorted(os.listdir(work)) == wanted, f"working folder holds {sorted(os.listdir(work))}")
        expect(CaseRun.read(os.path.join(work, TARGET)) in downloads.values(),
               f"{TARGET} is neither download whole")
        if self.case.old_before:
            expect(CaseRun.read(os.path.join(work, BACKUP)) == self.OLD,
                   f"{BACKUP} is not the program that stood there before")


class StreamsRun(CaseRun):
    """A case run with its standard streams as Streams says."""

    SIGPIPE_BIT = 1 << (signal.SIGPIPE - 1)

    def __init__(self, case, *rest):
        super().__init__(case, *rest)
        self.signals_file = os.path.join(self.root, "signals-ignored.txt")
        self.versions["new"] = version_script("new", self.started_log, self.release, NEW_VERSION_PADDING,
                                              self.signals_file)

    def run_program(self):
        env = launcher_env(self.decoy_dir)
        self.errors = None
        if self.case.streams == "pipe-gone":
            reader, writer = os.pipe()
            os.close(reader)  # gone before the launcher writes a byte
            streams, prepare = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": writer}, None
        else:
            def prepare():
                for fd in (0, 1, 2):
                    os.close(fd)
            writer, streams = None, {}
        self.launched_at = time.time()
        try:
            process = subprocess.Popen([self.program, *self.arguments()], cwd=self.work, env=env, umask=UMASK,
                                       preexec_fn=prepare, start_new_session=True, **streams)
        finally:
            if writer is not None:
                os.close(writer)
        try:
            return process.wait(timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            raise CaseFailure(f"the launcher did not end within {RUN_TIMEOUT_S} s")

    def check_record(self):
        # Nowhere to be read; what shows instead: the started program's signals, the server's log.
        with open(self.signals_file) as f:
            ignored = int(f.read().strip() or "0", 16)
        expect(not ignored & self.SIGPIPE_BIT, f"the started program has SIGPIPE ignored (SigIgn {ignored:x})")
        # Every case of the group runs against this nginx; whatever else a launcher sent on its
        # connection shows as a request nginx could not parse.
        others = [r["request"] for r in self.server.requests()
                  if r["status"] != "200" or not re.fullmatch(r"GET /case[0-9]+/app\.v2\.exe HTTP/1\.1", r["request"])]
        expect(not others, f"nginx received more than the requests: {others}")


class NoDisplayRun(CaseRun):
    """A case run with no display named in its environment, nor a platform for Qt unless the case names one."""

    UNSET = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")

    def __init__(self, case, *rest):
        super().__init__(case, *rest)
        self.environment_file = os.path.join(self.root, "started-environment")
        for version in self.versions:
            self.versions[version] = version_script(
                version, self.started_log, self.release, NEW_VERSION_PADDING if version == "new" else 0,
                environment_file=self.environment_file)

    def arguments(self):
        return self.case.argv if self.case.argv is not None else super().arguments()

    def environment(self, env):
        env = {k: v for k, v in env.items() if k not in self.UNSET}
        if self.case.platform is not None:
            env["QT_QPA_PLATFORM"] = self.case.platform
        return env

    def output(self):
        return self.case.output or super().output()

    def check_record(self):
        if self.case.output is None:
            output = self.read(super().output()).decode(errors="replace")
            expect(re.fullmatch(self.case.stdout, output, re.DOTALL),
                   f"standard output {output[:300]!r} does not match {self.case.stdout[:300]!r}")
        if self.case.record is not None:
            super().check_record()
        else:
            errors = self.read(self.errors).decode(errors="replace")
            expect(re.fullmatch(self.case.stderr, errors, re.DOTALL),
                   f"standard error holds {errors[:300]!r}, expected {self.case.stderr[:300]!r}")
        if self.case.started:
            self.check_started_environment()

    def check_started_environment(self):
        given = {os.fsencode(k): os.fsencode(v) for k, v in self.launched_env.items()}
        got = dict(entry.split(b"=", 1) for entry in self.read(self.environment_file).split(b"\0") if entry)
        changes = sorted(f"{k.decode(errors='replace')}: {given.get(k)!r} given, {got.get(k)!r} started with"
                         for k in given.keys() | got.keys() if given.get(k) != got.get(k))
        expect(not changes, f"the started program's environment differs from the launcher's: {'; '.join(changes)}")


class DisplayRun(NoDisplayRun):
    """A case run on an X server of its own, Xvfb, which picks a free display number and says which."""

    STARTUP_ID = "e2e-launch_TIME1234"

    def prepare(self):
        if not shutil.which("Xvfb"):
            return "no Xvfb here for a display"
        reader, writer = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp", "-screen", "0",
                                      "640x480x24"], pass_fds=(writer,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(writer)
        with os.fdopen(reader) as said:
            self.display = said.readline().strip()  # written once the server takes connections
        if not self.display:
            self.xvfb.wait()
            return f"Xvfb did not start (exit status {self.xvfb.returncode})"
        return super().prepare()

    def environment(self, env):
        return dict(super().environment(env), DISPLAY=f":{self.display}", DESKTOP_STARTUP_ID=self.STARTUP_ID)

    def cleanup(self):
        if getattr(self, "xvfb", None) is not None:
            self.xvfb.terminate()
            self.xvfb.wait()
        super().cleanup()


RUNNERS = {Case: CaseRun, Streams: StreamsRun, Kills: KillsRun, Together: TogetherRun, NoDisplay: NoDisplayRun,
           Display: DisplayRun}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print(__doc__, file=sys.stderr)
        return 2
    program, cases = os.path.abspath(sys.argv[1]), GROUPS[sys.argv[2]]
    if not os.access(program, os.X_OK):
        print(f"FAIL: the launcher {program} is not there or cannot be run")
        return 1

    top = tempfile.mkdtemp(prefix="morvel-e2e-")
    served_root = os.path.join(top, "served")
    decoy_dir = os.path.join(top, "on-path")
    os.makedirs(served_root)
    os.makedirs(decoy_dir)
    # A program of the same name on PATH: a launcher that searched PATH would start this one.
    decoy_log = os.path.join(top, "decoy.log")
    with open(os.path.join(decoy_dir, TARGET), "wb") as f:
        f.write(version_script("found on PATH", decoy_log, "/"))
    os.chmod(os.path.join(decoy_dir, TARGET), 0o755)

    redirects = {f"/case{i}/{REMOTE_NAME}": f"/case{i}-moved/{REMOTE_NAME}"
                 for i, c in enumerate(cases) if getattr(c, "server", None) == "redirect"}
    server = LoopbackNginx(served_root, os.path.join(top, "nginx"), redirects)
    try:
        server.start()
    except NginxUnavailable as e:
        print(f"SKIP: the end-to-end runs need nginx on 127.0.0.1, and {e}")
        shutil.rmtree(top, ignore_errors=True)
        return SKIP

    runs = [RUNNERS[type(c)](c, i, program, top, served_root, server, decoy_dir) for i, c in enumerate(cases)]
    results = run_side_by_side(runs, server)
    failed = 0
    if os.path.exists(decoy_log):
        failed += 1
        print(f"FAIL  a run started the {TARGET} found on PATH instead of the one in its working folder")
    return report(runs, results, top, failed)


def run_side_by_side(runs, server):
    """Runs the cases at once, since most of a run is the launcher's own fixed waits, then stops the server
    and cleans up after them; their results, in the order of runs."""
    results = [None] * len(runs)

    def run_one(i):
        results[i] = runs[i].run()

    threads = [threading.Thread(target=run_one, args=(i,)) for i in range(len(runs))]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        server.stop()
        for r in runs:
            r.cleanup()
    return results


def report(runs, results, top, failed=0):
    """A line for each case and the exit status: 1 when one failed (the folders under top are then kept),
    SKIP when none could run here, else 0."""
    skipped = 0
    for run, result in zip(runs, results):
        if result is None:
            print(f"PASS  {run.case.name}")
        elif result.startswith("SKIP: "):
            skipped += 1
            print(f"SKIP  {run.case.name}: {result[6:]}")
        else:
            failed += 1
            print(f"FAIL  {run.case.name} ({run.root}): {result}")
    if failed:
        print(f"{failed} failed; the folders are kept under {top}")
        return 1
    shutil.rmtree(top, ignore_errors=True)
    return SKIP if skipped == len(runs) else 0

if __name__ == "__main__":
    sys.exit(main())
