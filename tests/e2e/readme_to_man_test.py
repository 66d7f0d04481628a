#!/usr/bin/env python3
"""scripts/readme_to_man.py on small READMEs, each showing one thing the README may hold: the page it makes
renders without a warning (groff -ww, on a printer's device and on a terminal in UTF-8 and in ASCII), shows
what the README says, in the order and the nesting it says it, and leaves out what it must.

    readme_to_man_test.py

Exit status 0 when all passes, 1 when something fails, 77 (skipped) when groff is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERTER = os.path.join(HERE, "..", "..", "scripts", "readme_to_man.py")
SKIP = 77
TEMPLATE = """'\\" t
.TH TEST 1 "2026-01-01" "test @PROJECT_VERSION@" "User Commands"
.SH NAME
test \\- a page for the converter's tests
@README_SECTIONS@
.SH "SEE ALSO"
.BR man (1)
"""

# (name, README, what the rendered page shows in this order, what it must not show, what its roff holds)
CASES = [
    ("roff's control characters and escapes as text",
     "<!-- man: DESCRIPTION -->\nA line that wraps so that the next begins with a dot:\n.hidden stays, and\n"
     "'quoted stays too; C:\\path and \\fB stay as written, and `\\n` too.\n",
     [".hidden stays, and 'quoted stays too; C:\\path and \\fB stay as written, and \\n too."], [],
     [r"^\\&\.hidden", r"^\\&'quoted", r"C:\\epath"]),
    ("hyphens: a minus in code and before an option's name, a hyphen within a word",
     "<!-- man: OPTIONS -->\nRun `ls -l --all` or pass --help; a run-time setting.\n",
     ["Run ls -l --all or pass --help; a run-time setting."], [],
     [r"ls \\%\\-l \\%\\-\\-all", r"pass \\-\\-help", r"run-time"]),
    ("bullet and numbered lists, nested, with paragraphs and code in an item",
     "<!-- man: DESCRIPTION -->\nSteps:\n\n1. First step,\n   on two lines.\n\n"
     "   A second paragraph of the first step.\n\n   ```sh\n   .PHONY: all\n   echo \"a\\tb\"\n   ```\n"
     "2. Second step:\n   - an inner point\n     - a point inside it\n   - another inner point\n"
     "- A bullet after the numbers.\n",
     ["Steps:", "1. First step, on two lines.", "A second paragraph of the first step.", ".PHONY: all",
      'echo "a\\tb"', "2. Second step:", "\u2022 an inner point", "\u2022 a point inside it",
      "\u2022 another inner point", "\u2022 A bullet after the numbers."], [], []),
    ("a list whose items begin with code and a colon becomes tagged paragraphs",
     "<!-- man: OPTIONS -->\n- `--help`: prints the usage.\n- `URL_BASE` (or `BASE`): the folder.\n",
     ["--help", "prints the usage.", "URL_BASE (or BASE)", "the folder."], ["--help:"],
     [r"^\.TP", r"^\\%\\fB\\-\\-help\\fR$"]),
    ("tables: a header, code holding a pipe, an escaped pipe, an empty cell, a long cell",
     "<!-- man: FILES -->\n| File | What | Note |\n|---|---|---|\n| `a|b` | one \\| two | |\n"
     "| `x.exe` | " + "a long cell that has to wrap in its column " * 3 + "| last |\n",
     ["File", "What", "Note", "a|b", "one | two", "x.exe", "a long cell", "last"], [],
     [r"^\.TS", r"^\.TE", r"^lB lBx? lB"]),
    ("code, bold, italic and links: the marks go, the words stay, an address shows beside its text",
     "<!-- man: DESCRIPTION -->\n**Bold with `code` in it**, *italic*, `` a`tick ``, see [Limits](#limits) "
     "and [the site](https://example.org/x) and <https://example.org/y>.\n![a picture](docs/x.png)\n",
     ["Bold with code in it, italic, a`tick, see Limits and the site <https://example.org/x> and "
      "https://example.org/y."], ["**", "(#limits)", "a picture", "docs/x.png"],
     [r"\\fBBold with \\%code in it\\fR", r"\\fIitalic\\fR"]),
    ("long URLs in prose, a line left with one of them alone",
     "<!-- man: DESCRIPTION -->\nThe host and port alone (`https://updates.example.com:8443/`,\n"
     "`https://updates-mirror-in-another-place.example.com:8443/`, `https://a-third.mirror.example.org:8443/`).\n",
     ["The host and port alone (https://updates.example.com:8443/, "
      "https://updates-mirror-in-another-place.example.com:8443/, https://a-third.mirror.example.org:8443/)."],
     [], []),
    ("a block quote, set in",
     "<!-- man: DESCRIPTION -->\nBefore.\n\n> **Note:** quoted,\n> on two lines.\n\nAfter.\n",
     ["Before.", "Note: quoted, on two lines.", "After."], [">"], [r"^\.RS 4\n\.PP\n\\fBNote:\\fR quoted,"]),
    ("characters outside ASCII, and those a terminal in ASCII lacks",
     "<!-- man: DESCRIPTION -->\n`B\u00fccher.example` and `\u3002` and \U0001F600.\n",
     ["B\u00fccher.example and \u3002 and \U0001F600."], [], [r"\\\[u00FC\]", r"^\.if !c\\\[u3002\]"]),
    ("parts: their extent, the skips, the sections' order, a second part of a section under its heading",
     "# Title\n\n<!-- man: FILES -->\nThe files.\n\n## Not taken\n\nNot in the page.\n\n"
     "<!-- man: DESCRIPTION -->\n## What it does\n\nIt works.\n\n<!-- man: skip -->\nOnly on another system.\n\n"
     "<!-- man: end skip -->\n\n### A detail\n\nThe detail.\n\n## Next section\n\nNot in the page either.\n\n"
     "<!-- man: THE RECORD -->\n## Record\n\nOne line.\n\n<!-- man: DESCRIPTION -->\n## More\n\nMore of it.\n",
     ["DESCRIPTION", "It works.", "A detail", "The detail.", "More", "More of it.", "THE RECORD", "One line.",
      "FILES", "The files.", "SEE ALSO"],
     ["Not in the page", "Only on another system", "What it does", "Title"], []),
]

# (name, README, what the message says): the converter refuses these, exit status 1.
REFUSED = [
    ("no part marked", "# Title\n\nText.\n", "no part of the README is marked"),
    ("a skip without its end", "<!-- man: DESCRIPTION -->\nText.\n<!-- man: skip -->\nMore.\n", "line 3"),
    ("an end without a skip", "<!-- man: DESCRIPTION -->\nText.\n<!-- man: end skip -->\n", "line 3"),
    ("a section not in capitals", "<!-- man: Description -->\nText.\n", "line 1"),
]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def convert(folder, readme):
    paths = [os.path.join(folder, name) for name in ("template", "README.md", "page.1")]
    for path, text in zip(paths, (TEMPLATE, readme)):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    made = run([sys.executable, CONVERTER, "--version", "9.9", *paths])
    return made, paths[2]


def warnings_of(page):
    said = []
    for locale in ("C.UTF-8", "C"):
        for device in (["-Tutf8", "-rLL=78n"], []):
            result = run(["groff", "-ww", "-z", "-t", "-man", *device, page], env=dict(os.environ, LC_ALL=locale))
            said += [f"{locale} {' '.join(device) or 'ps'}: {line}" for line in result.stderr.splitlines()]
    return said


def check(folder, name, readme, shows, hides, roff):
    made, page = convert(folder, readme)
    if made.returncode != 0:
        return f"the converter failed: {made.stderr.strip()}"
    said = warnings_of(page)
    if said:
        return f"groff warns: {said[:3]}"
    with open(page, encoding="ascii") as f:
        source = f.read()
    rendered = run(["groff", "-t", "-man", "-Tutf8", "-P-cbou", "-rLL=78n", page], env=dict(os.environ, LC_ALL="C.UTF-8"))
    text = " ".join(rendered.stdout.replace("\u2010", "-").replace("\u2212", "-").split())
    at = 0
    for wanted in shows:
        found = text.find(wanted, at)
        if found == -1:
            return f"the page does not show {wanted!r} after position {at}: {text[at:at + 300]!r}"
        at = found + len(wanted)
    for unwanted in hides:
        if unwanted in text:
            return f"the page shows {unwanted!r}"
    for pattern in roff:
        if not re.search(pattern, source, re.MULTILINE):
            return f"the page's roff has nothing that matches {pattern}"
    return None


def ascii_shows_codes(folder):
    """On an ASCII terminal a character outside ASCII shows as its code, not as a look-alike that names
    another host ("fass.de" for "fa\u00df.de")."""
    _, page = convert(folder, "<!-- man: DESCRIPTION -->\n`fa\u00df.de` and \U0001F600.\n")
    rendered = run(["man", "-l", page], env=dict(os.environ, LC_ALL="C", MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
    text = " ".join(rendered.stdout.split())
    if "fa<U+00DF>.de and <U+1F600>." not in text:
        return f"the page shows {text[:300]!r}"
    return None


def nesting_is_shown(folder):
    """An inner point stands further in than its outer item, and a point inside it further still."""
    _, page = convert(folder, CASES[2][1])
    rendered = run(["groff", "-t", "-man", "-Tutf8", "-P-cbou", "-rLL=78n", page], env=dict(os.environ, LC_ALL="C.UTF-8"))
    column = {}
    for line in rendered.stdout.splitlines():
        for label in ("1.", "2.", "\u2022 an inner point", "\u2022 a point inside it", "A second paragraph"):
            if line.strip().startswith(label):
                column[label] = line.index(label)
    if not (column["1."] == column["2."] < column["\u2022 an inner point"]
            < column["\u2022 a point inside it"]):
        return f"the lists' items stand at columns {column}"
    if column["A second paragraph"] <= column["1."]:
        return f"an item's second paragraph stands at column {column['A second paragraph']}, not within the item"
    return None


def main():
    if not shutil.which("groff"):
        print("SKIP: groff is not installed")
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory(prefix="morvel-man-") as folder:
        for name, readme, shows, hides, roff in CASES:
            fault = check(folder, name, readme, shows, hides, roff)
            print(f"{'FAIL' if fault else 'PASS'}  {name}{': ' + fault if fault else ''}")
            failures += bool(fault)
        for name, test in (("nested items stand further in", nesting_is_shown),
                           ("an ASCII terminal shows codes for what it lacks", ascii_shows_codes)):
            fault = test(folder)
            print(f"{'FAIL' if fault else 'PASS'}  {name}{': ' + fault if fault else ''}")
            failures += bool(fault)
        for name, readme, message in REFUSED:
            made, _ = convert(folder, readme)
            fault = None
            if made.returncode != 1 or message not in made.stderr:
                fault = f"exit status {made.returncode}, {made.stderr.strip()!r}"
            print(f"{'FAIL' if fault else 'PASS'}  refused: {name}{': ' + fault if fault else ''}")
            failures += bool(fault)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
