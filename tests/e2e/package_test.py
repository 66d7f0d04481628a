#!/usr/bin/env python3
"""The launcher as deployers get it: its manual page, its Debian package, and the package installed.

    package_test.py BUILD_DIR VERSION GROUP
        manpage   the built manual page renders without a warning (groff -ww, man --warnings at 80
                  columns, and mandoc's lint where mandoc is installed), and says what the README's
                  parts marked for it say: each of their lines, each under its section, and none of the
                  parts left out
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
        # -t: the page holds tables (its first line asks man for tbl as well). The printer's device and a
        # terminal's, where the tables' columns are narrowest.
        linters.append(["groff", "-ww", "-z", "-t", "-man", page])
        linters.append(["groff", "-ww", "-z", "-t", "-man", "-Tutf8", "-rLL=72n", page])
    if shutil.which("man"):
        linters.append(["man", "--warnings", "-l", page])
    if shutil.which("mandoc"):
        # Style notes (long source lines) are not faults of the page.
        linters.append(["mandoc", "-T", "lint", "-W", "warning", page])
    if not linters:
        raise Skip("neither groff nor mandoc is installed")
    for locale in ("C.UTF-8", "C"):
        for command in linters:
            result = run(command, env=dict(os.environ, LC_ALL=locale, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
            said = result.stderr.strip() if command[0] == "man" else (result.stdout + result.stderr).strip()
            expect(result.returncode == 0 and not said,
                   f"{' '.join(command[:-1])} on the manual page in {locale}: {said or result.returncode}")
            print(f"PASS  {' '.join(command[:-1])} in {locale}: no warning")
    if shutil.which("groff"):
        page_says_what_the_readme_says(page)


README = os.path.join(HERE, "..", "..", "README.md")
MARKER = re.compile(r"^<!--\s*man:\s*(.*?)\s*-->\s*$")
# What the page must say whatever the README's words become: the kept partial, retries, names outside
# ASCII, a full disk, the variables, the exit status.
KEY_CLAIMS = (".STEM.exe.new-partial", "Retry-After", "xn--bcher-kva.example", "full disk", "no_proxy",
              "http_proxy", "SSL_CERT_FILE", "XDG_RUNTIME_DIR", "exit status")


def readme_parts():
    """The README's lines as the manual takes them: (section, kept lines) for each marked part, and the
    lines left out by skips. Read here without the page's maker, so that a part it loses shows."""
    with open(README, encoding="utf-8") as f:
        lines = f.read().split("\n")
    parts, skipped, current, skipping, fence = [], [], None, False, False
    for line in lines:
        if line.lstrip().startswith(("```", "~~~")):
            fence = not fence
        marker = None if fence else MARKER.match(line)
        if marker and marker.group(1) == "skip":
            skipping = True
        elif marker and marker.group(1) == "end skip":
            skipping = False
        elif marker:
            current = (marker.group(1), [], [])
            parts.append(current)
        elif current is not None:
            heading = None if fence else re.match(r"^(#+) ", line)
            if heading:
                level = len(heading.group(1))
                # A part runs to the next heading of its own level or higher, or to any when it begins in text.
                own = current[2][0] if current[2] else None
                if own is None and any(kept.strip() for kept in current[1]):
                    current = None
                    continue
                if own is not None and level <= own:
                    current = None
                    continue
                current[2].append(level)
            (skipped if skipping else current[1]).append(line)
    # The first part of a section stands under the section's name, without its own heading.
    seen, taken = set(), []
    for section, kept, levels in parts:
        if section not in seen and levels and kept and re.match(r"^#+ ", kept[0].strip() or "x"):
            kept = kept[1:]
        while kept and not kept[0].strip():
            kept = kept[1:]
        seen.add(section)
        taken.append((section, kept))
    return taken, skipped


def plain(text):
    """Markdown text as the page shows it: no marks, links as their text, blanks as one."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)
    text = re.sub(r"\[([^\]]*)\]\(#[^)]*\)", r"\1", text)
    pieces = re.split(r"((`+)\s?.*?\s?\2(?!`))", text.replace("\\|", "|"))
    shown = []
    for index in range(0, len(pieces), 3):
        shown.append(pieces[index].replace("**", ""))
        if index + 1 < len(pieces):
            shown.append(re.sub(r"^(`+)\s?(.*?)\s?\1$", r"\2", pieces[index + 1]))
    return " ".join("".join(shown).split())


def readme_texts(lines):
    """The README's text without its Markdown frame, each paragraph and list item whole (heading marks,
    list markers and table pipes gone): a table gives its cells, a code block its lines."""
    texts, fence, paragraph = [], False, None

    def end_run():
        nonlocal paragraph
        if paragraph is not None:
            text = " ".join(paragraph)
            item = re.match(r"^[-*+]\s+(`[^`]+`(?:[^:`]|`[^`]*`)*?):\s(.*)$", text)
            # An item that begins with code and a colon may be shown as a tagged paragraph, where every
            # item of its list is one: "TAG", then the rest.
            body = plain(re.sub(r"^(#+|[-*+]|\d+[.)])\s+", "", text))
            texts.append((body, plain(item.group(1) + " " + item.group(2))) if item else (body,))
        paragraph = None

    for line in lines:
        stripped = line.strip()
        if stripped.startswith(("```", "~~~")):
            end_run()
            fence = not fence
        elif fence:
            texts.append((" ".join(stripped.split()),))
        elif stripped.startswith("|"):
            end_run()
            if not re.fullmatch(r"[|:\- ]+", stripped):
                cells = re.split(r"(?<!\\)\|(?=(?:[^`]*`[^`]*`)*[^`]*$)", stripped.strip("|"))
                texts += [(plain(cell),) for cell in cells]
        elif not stripped or stripped.startswith("<!--") or re.match(r"^(#+|[-*+]|\d+[.)])\s", stripped):
            end_run()
            if stripped and not stripped.startswith("<!--"):
                paragraph = [stripped]
            if stripped.startswith("#"):
                end_run()
        elif paragraph is not None:
            paragraph.append(stripped)
        else:
            paragraph = [stripped]
    end_run()
    return [t for t in texts if t[0]]


def on_page(forms, text):
    return any("".join(form.split()) in text for form in forms)


def page_says_what_the_readme_says(page):
    # On a line wide enough that nothing wraps, not even a table's cell, and without overstriking. A
    # column's least width (the width of its longest word) would keep it from growing with the line.
    with open(page, encoding="ascii") as f:
        source = re.sub(r"w\(\\n\[[\w-]+\]u\)", "", f.read())
    shown = run(["groff", "-t", "-man", "-Tutf8", "-P-cbou", "-rLL=4000n"], input=source,
                env=dict(os.environ, LC_ALL="C.UTF-8"))
    expect(shown.returncode == 0, f"groff could not render the page: {shown.stderr}")
    # Compared without blanks: a column that holds a long path breaks it after a "/". Each section's
    # text runs from its heading, alone on a line at the margin, to the next.
    rendered = shown.stdout.replace("\u2010", "-").replace("\u2212", "-")
    text = "".join(rendered.split())
    pieces = re.split(r"^(?!\s)(\S.*?)\s*$", rendered, flags=re.MULTILINE)
    sections = {pieces[i]: "".join(pieces[i + 1].split()) for i in range(1, len(pieces) - 1, 2)}
    parts, skipped = readme_parts()
    expect(parts, "the README marks no part for the manual page")
    for section, lines in parts:
        expect(section in sections, f"the page has no section {section}, which the README marks")
        missing = [t[0] for t in readme_texts(lines) if not on_page(t, sections[section])]
        expect(not missing, f"the page's {section} lacks what the README says there: {missing[:5]}")
    print(f"PASS  every paragraph, item, cell and code line of the README's {len(parts)} marked parts is on the "
          "page, under its section")
    left_out = [t[0] for t in readme_texts(skipped) if len(t[0]) > 30 and on_page(t, text)]
    expect(skipped and not left_out, f"the page holds what the README leaves out of it: {left_out[:3]}")
    print("PASS  the parts the README leaves out are not on the page")
    lacking = [claim for claim in KEY_CLAIMS if "".join(claim.split()) not in text]
    expect(not lacking, f"the page does not say {lacking}")
    print(f"PASS  the page names {', '.join(KEY_CLAIMS)}")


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
