#!/usr/bin/env python3
"""The launcher as deployers get it: its manual page, its Debian package, and the package installed.

    package_test.py BUILD_DIR VERSION GROUP
        manpage   the built manual page renders without a warning (groff -ww, and mandoc's lint where
                  mandoc is installed)
        versions  the built program's --version, the package's Version and the manual page's header all
                  name VERSION
        install   apt-get installs the package; the installed program answers --version and --help and
                  updates a program from nginx, all without a display; man finds its page; apt-get
                  removes it, and not one of its files remains

The package is made first (cmake --build BUILD_DIR --target package). Exit status 0 when all passes, 1 when
something fails, 77 (skipped) when a tool, root or apt-get cannot be had; the output says which.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import update_run_test as e2e  # noqa: E402

SKIP = 77
PACKAGE = "morvelt-actual"
INSTALLED_PROGRAM = "/usr/bin/MorvelT_actual"
NO_DISPLAY = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


class Failure(AssertionError):
    pass


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def without_display():
    return {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}


def make_package(build, version):
    """Makes the package with CPack and returns its path."""
    if not shutil.which("dpkg-shlibdeps"):
        raise Skip("the package needs dpkg-shlibdeps (dpkg-dev), which is not installed")
    made = run(["cmake", "--build", build, "--target", "package"])
    expect(made.returncode == 0, f"making the package failed:\n{made.stdout[-3000:]}{made.stderr[-3000:]}")
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    path = os.path.join(build, f"{PACKAGE}_{version}_{architecture}.deb")
    expect(os.path.isfile(path), f"no {path} after making the package")
    return path


def manpage(build, version):
    page = os.path.join(build, "MorvelT_actual.1")
    linters = []
    if shutil.which("groff"):
        # -t: the page holds a table (its first line asks man for tbl as well).
        linters.append(["groff", "-ww", "-z", "-t", "-man", page])
    if shutil.which("mandoc"):
        # Style notes (long source lines) are not faults of the page.
        linters.append(["mandoc", "-T", "lint", "-W", "warning", page])
    if not linters:
        raise Skip("neither groff nor mandoc is installed")
    for command in linters:
        result = run(command, env=dict(os.environ, LC_ALL="C.UTF-8"))
        said = (result.stdout + result.stderr).strip()
        expect(result.returncode == 0 and not said, f"{command[0]} on the manual page: {said or result.returncode}")
        print(f"PASS  {command[0]}: no warning")


def header_version(page_text):
    header = re.search(r'^\.TH \S+ 1 "[^"]*" "MorvelT_actual ([^"]+)"', page_text, re.MULTILINE)
    expect(header, "the manual page's .TH line names no version")
    return header.group(1)


def versions(build, version):
    program = os.path.join(build, "MorvelT_actual")
    shown = run([program, "--version"], env=without_display())
    expect(shown.returncode == 0 and shown.stdout == f"MorvelT_actual {version}\n",
           f"--version printed {shown.stdout!r} (exit status {shown.returncode}), expected MorvelT_actual {version}")
    with open(os.path.join(build, "MorvelT_actual.1")) as f:
        in_page = header_version(f.read())
    expect(in_page == version, f"the manual page says {in_page}, --version {version}")
    package = make_package(build, version)
    in_package = run(["dpkg-deb", "-f", package, "Version"]).stdout.strip()
    expect(in_package == version, f"the package's Version is {in_package}, --version says {version}")
    print(f"PASS  --version, the manual page and the package all say {version}")


def installed(name):
    status = run(["dpkg-query", "-W", "-f=${Status}", name]).stdout
    return "install ok installed" in status


def install(build, version):
    if os.geteuid() != 0:
        raise Skip("installing the package needs root")
    if not shutil.which("apt-get"):
        raise Skip("installing the package needs apt-get")
    if installed(PACKAGE):
        raise Skip(f"{PACKAGE} is installed already, and this test would remove it")
    package = make_package(build, version)
    apt_env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = run(["apt-get", "install", "-y", "--no-install-recommends", os.path.abspath(package)], env=apt_env)
    expect(result.returncode == 0, f"apt-get install failed:\n{result.stdout[-2000:]}{result.stderr[-2000:]}")
    files = []
    try:
        files = run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n")
        files = [f for f in files if f and f != "/."]
        expect(INSTALLED_PROGRAM in files, f"the package does not hold {INSTALLED_PROGRAM}")
        check_installed(version)
    finally:
        removed = run(["apt-get", "remove", "--purge", "-y", PACKAGE], env=apt_env)
        expect(removed.returncode == 0, f"apt-get remove failed:\n{removed.stdout[-2000:]}{removed.stderr[-2000:]}")
    expect(not installed(PACKAGE), f"{PACKAGE} is still installed after its removal")
    # Folders such as /usr/bin belong to others too; the package's own go with it.
    left = [f for f in files if os.path.lexists(f) and not (os.path.isdir(f) and os.listdir(f))]
    expect(not left, f"left after the removal: {left}")
    print(f"PASS  removed with its {len(files)} files and folders, none left")


def check_installed(version):
    for option, pattern in (("--version", rf"MorvelT_actual {re.escape(version)}\n"),
                            ("--help", r"Usage: MorvelT_actual URL_BASE REMOTE_NAME \[CHECK\]\n.*")):
        shown = run([INSTALLED_PROGRAM, option], env=without_display(), cwd="/")
        expect(shown.returncode == 0 and re.fullmatch(pattern, shown.stdout, re.DOTALL) and not shown.stderr,
               f"{INSTALLED_PROGRAM} {option} without a display: exit status {shown.returncode}, "
               f"output {shown.stdout[:200]!r}, errors {shown.stderr[:200]!r}")
        print(f"PASS  installed {option} without a display")

    page = run(["man", "-w", "MorvelT_actual"])
    expect(page.returncode == 0 and page.stdout.strip().endswith("/man1/MorvelT_actual.1.gz"),
           f"man -w MorvelT_actual found {page.stdout.strip() or page.stderr.strip()!r}")
    print(f"PASS  man -w finds {page.stdout.strip()}")

    update_with(INSTALLED_PROGRAM)


def update_with(program):
    """One update by the given program against nginx, without a display, as e2e.no-display's first row."""
    top = tempfile.mkdtemp(prefix="morvel-package-")
    served, decoys = os.path.join(top, "served"), os.path.join(top, "on-path")
    os.makedirs(served)
    os.makedirs(decoys)
    server = e2e.LoopbackNginx(served, os.path.join(top, "nginx"), {})
    try:
        server.start()
    except e2e.NginxUnavailable as e:
        shutil.rmtree(top, ignore_errors=True)
        raise Skip(f"the update run needs nginx on 127.0.0.1, and {e}")
    case = e2e.NO_DISPLAY[0]
    runs = [e2e.NoDisplayRun(case, 0, program, top, served, server, decoys)]
    results = e2e.run_side_by_side(runs, server)
    expect(e2e.report(runs, results, top) == 0, "the installed program's update run failed")


GROUPS = {"manpage": manpage, "versions": versions, "install": install}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in GROUPS:
        print(__doc__, file=sys.stderr)
        return 2
    build, version, group = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    try:
        GROUPS[group](build, version)
    except Skip as e:
        print(f"SKIP: {e}")
        return SKIP
    except Failure as e:
        print(f"FAIL  {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
