#!/usr/bin/env python3
"""End-to-end runs of the built launcher against nginx serving https on 127.0.0.1, with a certificate
authority made for the run, and with the optional check of the download (a SHA-256 pin by
scripts/sign-update.sh, or a minisign signature made by the minisign command).

    https_run_test.py PROGRAM

Exit status 0 when every case passes, 1 when one fails, 77 (skipped) when nginx, openssl or minisign is
missing.
"""

import dataclasses
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import update_run_test as e2e  # noqa: E402
from loopback_nginx import LoopbackNginx, NginxUnavailable, make_test_authority  # noqa: E402

SIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sign-update.sh")


@dataclasses.dataclass
class HttpsCase(e2e.Case):
    # The third argument: None, "key" (the release key), "pin" (the new version's SHA-256), "PIN" (the
    # same with the name in capitals), "wrong pin", or any other text as it stands; the signature published
    # beside the file: None, "good", "legacy" (minisign -l), "other" (of other bytes under the same name) or
    # "rollback" (the earlier version served under the new name, with its own genuine signature).
    check: str | None = None
    signature: str | None = None
    # Whether the launcher is given the test authority (SSL_CERT_FILE).
    trusted: bool = True


URL = r"https://127\.0\.0\.1:[0-9]+/case[0-9]+/app\.v2\.exe"
UPDATED = rf"updated app\.exe from {URL} \(26[0-9]\.[0-9] kB, [0-9]+\.[0-9] s\); old program kept as app\.bak; " \
          r"started app\.exe"
# A run without a check says so after what happened to the download; one under a signature quotes its
# trusted comment.
UNCHECKED = UPDATED.replace(r"s\); ", r"s\); not checked; ", 1)
SIGNED = UPDATED.replace(r"s\); ", r's\); signed: "timestamp:[0-9]+\\x09file:app\.v2\.exe\\x09hashed"; ', 1)
SIGNED_LEGACY = UPDATED.replace(r"s\); ", r's\); signed: "timestamp:[0-9]+\\x09file:app\.v2\.exe"; ', 1)
KEPT = r"; kept app\.exe; started app\.exe"

CASES = [
    HttpsCase("https with a trusted certificate: updated", "old", None, "new", None, "new", "old", "new",
              UNCHECKED, check_request=True),
    HttpsCase("https, signed release: updated", "old", None, "new", None, "new", "old", "new", SIGNED,
              check="key", signature="good"),
    HttpsCase("https, release signed in minisign's legacy form: updated", "old", None, "new", None, "new", "old",
              "new", SIGNED_LEGACY, check="key", signature="legacy"),
    HttpsCase("https, earlier release with its own signature under the new name: old program kept", "old", None,
              "new", None, "old", None, "old",
              rf"update failed: the download from {URL} is signed for app\.v1\.exe, not app\.v2\.exe{KEPT}",
              check="key", signature="rollback"),
    HttpsCase("https, signature of other bytes: old program kept", "old", None, "new", None, "old", None, "old",
              rf"update failed: the download from {URL} does not match its signature: other bytes were signed, "
              rf"or another key signed{KEPT}", check="key", signature="other"),
    HttpsCase("https, signature missing: old program kept", "old", None, "new", None, "old", None, "old",
              rf"update failed: cannot fetch {URL}\.minisig: the server answered 404 Not Found{KEPT}",
              check="key"),
    HttpsCase("https, the retired ed25519: check: stopped before the GET, old program started", "old", None,
              "new", None, "old", None, "old", r'update failed: the check "ed25519:(ab){32}" is the retired '
              r"ed25519:, which takes a release under any name; sign with minisign and pass minisign: and its "
              r"public key; nothing is downloaded" + KEPT, check="ed25519:" + "ab" * 32, requested=False),
    HttpsCase("https, pinned digest: updated", "old", None, "new", None, "new", "old", "new", UPDATED,
              check="pin"),
    HttpsCase("https, other digest pinned: old program kept", "old", None, "new", None, "old", None, "old",
              rf"update failed: the download from {URL} does not have the SHA-256 it is pinned to{KEPT}",
              check="wrong pin"),
    HttpsCase("https, pin named in capitals after a blank: updated", "old", None, "new", None, "new", "old",
              "new", UPDATED, check="PIN"),
    HttpsCase("https, unknown check: stopped before the GET, old program started", "old", None, "new", None,
              "old", None, "old", r'update failed: the check "sha-256:(ab){32}" is none of sha256: and '
              r"minisign:; nothing is downloaded" + KEPT, check="sha-256:" + "ab" * 32, requested=False),
    HttpsCase("https, certificate of an unknown authority: old program kept", "old", None, "new", None, "old",
              None, "old", r"update failed: cannot connect to 127\.0\.0\.1:[0-9]+: the server's certificate is "
              r"not trusted: unable to get local issuer certificate; not checked" + KEPT, trusted=False),
]


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout.strip()


def sign(secret_key, path, options=()):
    """Writes path.minisig, as a release engineer does."""
    run(["minisign", "-S", "-s", secret_key, "-m", path, *options])


def make_release_key(folder):
    """A minisign key pair without a password; the secret key's path and the check argument."""
    public, secret = os.path.join(folder, "release.pub"), os.path.join(folder, "release.key")
    run(["minisign", "-G", "-W", "-p", public, "-s", secret])
    with open(public) as f:
        return secret, "minisign:" + f.read().splitlines()[1]


class HttpsCaseRun(e2e.CaseRun):
    def __init__(self, *args, authority, release_key, key_argument):
        super().__init__(*args)
        self.authority = authority
        self.release_key = release_key
        self.key_argument = key_argument

    def prepare(self):
        why = super().prepare()
        served = os.path.join(self.served_root, self.slug, e2e.REMOTE_NAME)
        signature = self.case.signature
        if signature in ("good", "legacy"):
            sign(self.release_key, served, ["-l"] if signature == "legacy" else [])
        elif signature in ("other", "rollback"):
            # Bytes of the earlier version: under the served name, or under their own release's name.
            other = os.path.join(self.root, e2e.REMOTE_NAME if signature == "other" else "app.v1.exe")
            with open(other, "wb") as f:
                f.write(self.versions["earlier"])
            sign(self.release_key, other)
            shutil.copy(other + ".minisig", served + ".minisig")
            if signature == "rollback":
                shutil.copy(other, served)
        return why

    def arguments(self):
        check = self.case.check
        served = os.path.join(self.served_root, self.slug, e2e.REMOTE_NAME)
        extra = []
        if check == "key":
            extra = [self.key_argument]
        elif check == "pin":
            extra = [run([SIGN, "pin", served])]
        elif check == "PIN":
            extra = [" SHA256:" + run([SIGN, "pin", served]).removeprefix("sha256:")]
        elif check == "wrong pin":
            extra = ["sha256:" + "ab" * 32]
        elif check is not None:
            extra = [check]
        return super().arguments() + extra

    def check_request(self):
        if self.case.trusted:
            super().check_request()
            return
        mine = [r for r in self.server.requests() if r["request"].split(" ")[1:2] == [f"/{self.slug}/{e2e.REMOTE_NAME}"]]
        e2e.expect(not mine, "a request went to a server whose certificate no trusted authority signed")

    def environment(self, env):
        env = dict(env)
        env.pop("SSL_CERT_DIR", None)
        if self.case.trusted:
            env["SSL_CERT_FILE"] = self.authority
        else:
            env.pop("SSL_CERT_FILE", None)
        return env


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    for command in ("openssl", "minisign"):
        if shutil.which(command) is None:
            print(f"SKIP: the https runs need the {command} command")
            return e2e.SKIP

    top = tempfile.mkdtemp(prefix="morvel-e2e-https-")
    served_root = os.path.join(top, "served")
    os.makedirs(served_root)
    os.makedirs(os.path.join(top, "keys"), mode=0o700)
    authority, cert, key = make_test_authority(os.path.join(top, "keys"))
    release_key, key_argument = make_release_key(os.path.join(top, "keys"))

    server = LoopbackNginx(served_root, os.path.join(top, "nginx"), tls=(cert, key))
    try:
        server.start()
    except NginxUnavailable as e:
        print(f"SKIP: the https runs need nginx on 127.0.0.1, and {e}")
        shutil.rmtree(top, ignore_errors=True)
        return e2e.SKIP

    runs = [HttpsCaseRun(c, i, program, top, served_root, server, os.path.join(top, "keys"),
                         authority=authority, release_key=release_key, key_argument=key_argument)
            for i, c in enumerate(CASES)]
    return e2e.report(runs, e2e.run_side_by_side(runs, server), top)


if __name__ == "__main__":
    sys.exit(main())
