#!/usr/bin/env python3
"""--version and --help of the Windows program under Wine, where a script or a deployer reads them: from a
console (cmd.exe's, which Wine passes to this process's output) and into a pipe; and into a full device,
where the text cannot be written and the program must say so and fail.

    windows_option_test.py MorvelT_actual.exe VERSION

Exit status 0 when each passes, 1 when one fails.
"""

import os
import subprocess
import sys


def run(command, output):
    """The exit status (None when it did not end: a message box that waits for a click), standard output
    (when output is None, else it goes to that file) and standard error of command."""
    with open(output or os.devnull, "wb") as device:
        try:
            result = subprocess.run(command, env=dict(os.environ, WINEDEBUG="-all"), stdin=subprocess.DEVNULL,
                                    stdout=device if output else subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
        except subprocess.TimeoutExpired as hung:
            return None, (hung.stdout or b"").decode(errors="replace"), (hung.stderr or b"").decode(errors="replace")
    return result.returncode, (result.stdout or b"").decode(errors="replace"), result.stderr.decode(errors="replace")


def main():
    program, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder, name = os.path.split(program)
    wanted = f"MorvelT_actual {version}\r\n"
    failed = 0

    def cannot_write(option):
        return f"MorvelT_actual: cannot write the text of {option} to standard output: No space left on device"

    # (name, command, where standard output goes (None: a pipe), exit status, check of output and errors).
    # cmd waits for a program of the window subsystem only when started with "start /wait".
    cases = [
        ("--version into a pipe", ["wine", program, "--version"], None, 0, lambda out, err: out == wanted),
        ("--version from cmd.exe's console", ["wine", "cmd", "/c", f"cd /d {folder} && start /wait /b {name} --version"],
         None, 0, lambda out, err: wanted in out),
        ("--help into a pipe, in CR LF lines", ["wine", program, "--help"], None, 0,
         lambda out, err: out.startswith("Usage: MorvelT_actual URL_BASE REMOTE_NAME [CHECK]\r\n")
         and "\n" not in out.replace("\r\n", "")),
        *((f"{option} into a full device: exit status 1, the failure on standard error", ["wine", program, option],
           "/dev/full", 1, lambda out, err, option=option: cannot_write(option) in err)
          for option in ("--version", "--help")),
    ]
    for name_of_case, command, output, wanted_status, good in cases:
        status, out, err = run(command, output)
        if status == wanted_status and good(out, err):
            print(f"ok   {name_of_case}")
        else:
            failed += 1
            print(f"FAIL {name_of_case}: exit status {status}, output {out[:300]!r}, errors {err[:300]!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
