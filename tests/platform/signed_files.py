#!/usr/bin/env python3
"""Signed files for the signature tests, made for the run on the Linux side.

    signed_files.py PROGRAM

Makes an Ed25519 key and a second one with openssl, files of 1 byte, 65,535, 65,536 bytes and 100 MB, each
with the key's signature (NAME.sig, 64 bytes, from `openssl pkeyutl -sign -rawin`) and its BLAKE2b-512
(NAME.b2, 64 bytes, from Python's hashlib); key.pub and other.pub hold the raw 32-byte public keys. Runs
PROGRAM (a .exe under Wine) with MORVEL_SIGNED_FILES (the folder, as the program's system names it) in its
environment, and exits with its status.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SIZES = [1, 65535, 65536, 100_000_000]


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def make_key(folder, name):
    private = os.path.join(folder, name + ".pem")
    run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private])
    der = subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-outform", "DER"], check=True,
                         stdout=subprocess.PIPE).stdout
    with open(os.path.join(folder, name + ".pub"), "wb") as f:
        f.write(der[-32:])  # the raw key closes the DER form
    return private


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="morvel-signed-")
    try:
        private = make_key(folder, "key")
        make_key(folder, "other")
        # Bytes that are not one repeated pattern, so that a piece hashed twice or skipped shows.
        block = os.urandom(1 << 20)
        for size in SIZES:
            path = os.path.join(folder, str(size))
            with open(path, "wb") as f:
                for offset in range(0, size, len(block)):
                    f.write(block[: min(len(block), size - offset)])
                    block = block[1:] + block[:1]
            run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", private, "-in", path, "-out", path + ".sig"])
            digest = hashlib.blake2b()
            with open(path, "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    digest.update(piece)
            with open(path + ".b2", "wb") as f:
                f.write(digest.digest())
        env = dict(os.environ, MORVEL_SIGNED_FILES=folder)
        command = [program]
        if program.endswith(".exe"):  # Wine shows the Linux root as drive Z:
            env.update(WINEDEBUG=os.environ.get("WINEDEBUG", "-all"), MORVEL_SIGNED_FILES="Z:" + folder)
            command = ["wine", program]
        return subprocess.run(command, env=env, timeout=600).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
