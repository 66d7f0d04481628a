#!/usr/bin/env python3
"""--version and --help of the Windows program under Wine, where a script or a deployer reads them: from a
console (cmd.exe's, which Wine passes to this process's output) and into a pipe.

    windows_option_test.py MorvelT_actual.exe VERSION

Exit status 0 when each passes, 1 when one fails.
"""

import os
import subprocess
import sys


def run(command):
    result = subprocess.run(command, env=dict(os.environ, WINEDEBUG="-all"), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode(errors="replace")


def main():
    program, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder, name = os.path.split(program)
    wanted = f"MorvelT_actual {version}\r\n"
    failed = 0
    # cmd waits for a program of the window subsystem only when started with "start /wait".
    cases = [
        ("--version into a pipe", ["wine", program, "--version"], lambda out: out == wanted),
        ("--version from cmd.exe's console", ["wine", "cmd", "/c", f"cd /d {folder} && start /wait /b {name} --version"],
         lambda out: wanted in out),
        ("--help into a pipe, in CR LF lines", ["wine", program, "--help"],
         lambda out: out.startswith("Usage: MorvelT_actual URL_BASE REMOTE_NAME [CHECK]\r\n")
         and "\n" not in out.replace("\r\n", "")),
    ]
    for name_of_case, command, good in cases:
        status, output = run(command)
        if status == 0 and good(output):
            print(f"ok   {name_of_case}")
        else:
            failed += 1
            print(f"FAIL {name_of_case}: exit status {status}, output {output[:300]!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
