#!/usr/bin/env python3
"""End-to-end runs of the Windows program under Wine through a real proxy: tinyproxy on 127.0.0.1, with
its log checked, in front of nginx serving https for the host name updates.test, which only tinyproxy can
resolve (it runs with an /etc/hosts of its own). The proxy comes from a proxy variable, then from the
user's Internet settings written into the prefix's registry, where WinHTTP reads them
(HKCU\\...\\Internet Settings\\Connections, DefaultConnectionSettings); the key is put back as it was.

    windows_proxy_run_test.py MorvelT_actual.exe started_probe.exe trust_authority.exe

Exits 77 when nginx, openssl, tinyproxy or a user and mount namespace cannot be had.
"""

import base64
import os
import re
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import windows_run_test as win  # noqa: E402
from loopback_nginx import LoopbackNginx, NginxUnavailable, issue_server_certificate, make_test_authority  # noqa: E402
from loopback_tinyproxy import LoopbackTinyproxy, ProxyUnavailable, find_tinyproxy  # noqa: E402

NAME = "updates.test"
CONNECTIONS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
USER_SETTINGS = "the user's Internet settings"


def settings_blob(proxy, bypass):
    """DefaultConnectionSettings as the settings dialog writes it for a named proxy: a version, a counter,
    the flags (direct and proxy), the proxy, the bypass list and the script's URL (none), each a length
    and its bytes, then the detection state."""
    out = struct.pack("<III", 0x46, 1, 1 | 2)
    for text in (proxy, bypass, ""):
        out += struct.pack("<I", len(text)) + text.encode()
    return out + bytes(32)


def wine_reg(*arguments, check=True):
    return subprocess.run(["wine", "reg", *arguments], env=dict(os.environ, WINEDEBUG="-all"),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=check)


class SavedConnections:
    """The Connections key as it was: exported before, deleted and imported again after."""

    def __init__(self, top):
        self.file = os.path.join(top, "connections.reg")
        self.existed = wine_reg("export", CONNECTIONS, self.file, "/y", check=False).returncode == 0

    def write(self, proxy, bypass):
        wine_reg("add", CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                 "/d", settings_blob(proxy, bypass).hex(), "/f")

    def restore(self):
        wine_reg("delete", CONNECTIONS, "/f", check=False)
        if self.existed:
            wine_reg("import", self.file)


# (name, proxy variables, Internet settings (proxy, bypass) or None, URL host, via (the source) or None
#  for direct, the requests tinyproxy must log). PPORT stands for the proxy's port, SPORT for nginx's.
CASES = [
    ("https_proxy: one CONNECT, installed", {"https_proxy": "http://127.0.0.1:PPORT"}, None, NAME,
     "https_proxy", ["CONNECT updates.test:SPORT HTTP/1.1"]),
    ("the user's named proxy: one CONNECT, installed", {}, ("http=127.0.0.1:PPORT;https=127.0.0.1:PPORT",
                                                          "<local>;*.corp.example;127.*"), NAME,
     USER_SETTINGS, ["CONNECT updates.test:SPORT HTTP/1.1"]),
    ("an address the user's bypass list covers: direct, installed", {}, ("127.0.0.1:PPORT", "<local>;127.*"),
     "127.0.0.1", None, []),
]


def run_case(program, probe_exe, server, saved, top, index, case):
    name, variables, settings, host, via, wanted = case
    work = win.prepare_folder(probe_exe, top, index, {win.NAME: "1.0"})
    with LoopbackTinyproxy(os.path.join(top, f"proxy{index}"), {NAME: "127.0.0.1"}) as proxy:
        fill = lambda text: text.replace("PPORT", str(proxy.port)).replace("SPORT", str(server.port))  # noqa: E731
        if settings:
            saved.write(fill(settings[0]), fill(settings[1]))
        try:
            env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
            env.update({k: fill(v) for k, v in variables.items()}, WINEDEBUG="-all")
            url_base = f"https://{host}:{server.port}"
            result = subprocess.run(["wine", program, url_base, "tienda.2.exe"], cwd=work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        finally:
            if settings:
                saved.restore()
    records = [line.removeprefix("MorvelT_actual: ")
               for line in result.stderr.decode(errors="replace").splitlines() if line.startswith("MorvelT_actual: ")]
    failures = []
    route = f" via proxy 127\\.0\\.0\\.1:{proxy.port} from {re.escape(via)}" if via else ""
    pattern = rf"updated tienda\.exe from {re.escape(url_base)}/tienda\.2\.exe{route} \(.*"
    if not (len(records) == 1 and re.fullmatch(pattern, records[0])):
        failures.append(f"record {records!r}, expected one of the pattern {pattern!r}")
    line = win.started_line(work, f"2.0|{win.NAME}|1|-")
    if line != f"2.0|{win.NAME}|1|-":
        failures.append(f"started {line!r}, expected the new program")
    sent, wanted = proxy.requests(), [fill(w) for w in wanted]
    if sent != wanted:
        failures.append(f"tinyproxy was sent {sent}, expected {wanted}")
    return win.report(name, failures)


def main():
    program, probe_exe, trust_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    if shutil.which("openssl") is None or find_tinyproxy() is None:
        print("skipped: the runs through a proxy need openssl and tinyproxy (scripts/install-deps.sh)")
        return 77
    top = tempfile.mkdtemp(prefix="morvel-win-proxy-")
    try:
        served, keys = os.path.join(top, "served"), os.path.join(top, "keys")
        os.makedirs(served)
        os.makedirs(keys, mode=0o700)
        with open(os.path.join(served, "tienda.2.exe"), "wb") as f:
            f.write(win.probe(probe_exe, "2.0"))
        authority, _, _ = make_test_authority(keys)
        server = LoopbackNginx(served, os.path.join(top, "nginx"), tls=issue_server_certificate(keys, "updates", [NAME]))
        try:
            server.start()
        except NginxUnavailable as reason:
            print(f"skipped: {reason}")
            return 77
        with open(authority) as f:
            der = base64.b64encode(ssl.PEM_cert_to_DER_cert(f.read())).decode()
        env = dict(os.environ, WINEDEBUG="-all")
        saved = SavedConnections(top)
        subprocess.run(["wine", trust_exe, "add", der], env=env, check=True, timeout=60)
        try:
            results = [run_case(program, probe_exe, server, saved, top, i, case) for i, case in enumerate(CASES)]
        except ProxyUnavailable as reason:
            print(f"skipped: {reason}")
            return 77
        finally:
            subprocess.run(["wine", trust_exe, "remove", der], env=env, check=True, timeout=60)
            saved.restore()
            server.stop()
        return 0 if all(results) else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
