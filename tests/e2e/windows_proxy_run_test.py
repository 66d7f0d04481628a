#!/usr/bin/env python3
"""End-to-end runs of the Windows program under Wine through a real proxy: tinyproxy on 127.0.0.1, with
its log checked, in front of nginx serving https for the host name updates.test, which only tinyproxy can
resolve (it runs with an /etc/hosts of its own). The proxy comes from a proxy variable, then from the
user's Internet settings written into the prefix's registry, where WinHTTP reads them
(HKCU\\...\\Internet Settings\\Connections, DefaultConnectionSettings), with a configuration script
served from 127.0.0.1, and from the machine's WinHTTP setting (HKLM, WinHttpSettings, which netsh winhttp
writes); the keys are put back as they were.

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
INTERNET_SETTINGS = r"Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
USER_CONNECTIONS, MACHINE_CONNECTIONS = "HKCU\\" + INTERNET_SETTINGS, "HKLM\\" + INTERNET_SETTINGS
USER_SETTINGS = "the user's Internet settings"
MACHINE_SETTING = "the machine's WinHTTP setting"
SCRIPT = "the configuration script"

DIRECT, NAMED_PROXY, USE_SCRIPT = 1, 2, 4


def length_and_text(*texts):
    return b"".join(struct.pack("<I", len(text)) + text.encode() for text in texts)


def user_settings(flags, proxy="", bypass="", script_url=""):
    """DefaultConnectionSettings as the settings dialog writes it: a version, a counter, the flags, the
    proxy, the bypass list and the script's URL, each a length and its bytes, then the detection state.
    Automatic detection is off."""
    return struct.pack("<III", 0x46, 1, flags) + length_and_text(proxy, bypass, script_url) + bytes(32)


def machine_setting(proxy, bypass):
    """WinHttpSettings as netsh winhttp set proxy writes it: a version, a zero, the flags, the proxy and
    the bypass list."""
    return struct.pack("<III", 0x18, 0, NAMED_PROXY) + length_and_text(proxy, bypass)


def wine_reg(*arguments, check=True):
    return subprocess.run(["wine", "reg", *arguments], env=dict(os.environ, WINEDEBUG="-all"),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=check)


class SavedKey:
    """A registry key as it was: exported before, deleted and imported again after."""

    def __init__(self, key, file):
        self.key, self.file = key, file
        self.existed = wine_reg("export", key, file, "/y", check=False).returncode == 0

    def write(self, name, data):
        wine_reg("add", self.key, "/v", name, "/t", "REG_BINARY", "/d", data.hex(), "/f")

    def restore(self):
        wine_reg("delete", self.key, "/f", check=False)
        if self.existed:
            wine_reg("import", self.file)


# (name, proxy variables, what goes into the registry: {"user": DefaultConnectionSettings, "machine":
#  WinHttpSettings}, URL host, via (the source) or None for direct, the requests tinyproxy must log).
# PPORT stands for the proxy's port, SPORT for nginx's, SCRIPT_URL for a configuration script that sends
# *.test to the proxy and the rest direct.
CONNECT = ["CONNECT updates.test:SPORT HTTP/1.1"]
CASES = [
    ("https_proxy: one CONNECT, installed", {"https_proxy": "http://127.0.0.1:PPORT"}, {}, NAME,
     "https_proxy", CONNECT),
    ("the user's named proxy: one CONNECT, installed", {},
     {"user": (DIRECT | NAMED_PROXY, "http=127.0.0.1:PPORT;https=127.0.0.1:PPORT", "<local>;*.corp.example;127.*")},
     NAME, USER_SETTINGS, CONNECT),
    ("an address the user's bypass list covers: direct, installed", {},
     {"user": (DIRECT | NAMED_PROXY, "127.0.0.1:PPORT", "<local>;127.*")}, "127.0.0.1", None, []),
    ("the user's configuration script: one CONNECT, installed", {},
     {"user": (DIRECT | USE_SCRIPT, "", "", "SCRIPT_URL")}, NAME, SCRIPT, CONNECT),
    ("the user's configuration script says DIRECT for an address: direct, installed", {},
     {"user": (DIRECT | USE_SCRIPT, "", "", "SCRIPT_URL")}, "127.0.0.1", None, []),
    ("the machine's WinHTTP setting: one CONNECT, installed", {},
     {"user": (DIRECT,), "machine": ("127.0.0.1:PPORT", "<local>")}, NAME, MACHINE_SETTING, CONNECT),
]

PAC = """function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".test")) return "PROXY 127.0.0.1:PPORT; DIRECT";
  return "DIRECT";
}
"""


def run_case(program, probe_exe, server, scripts, saved, top, index, case):
    name, variables, registry, host, via, wanted = case
    work = win.prepare_folder(probe_exe, top, index, {win.NAME: "1.0"})
    with LoopbackTinyproxy(os.path.join(top, f"proxy{index}"), {NAME: "127.0.0.1"}) as proxy:
        def fill(text):
            return (text.replace("PPORT", str(proxy.port)).replace("SPORT", str(server.port))
                    .replace("SCRIPT_URL", scripts.url(f"/proxy{index}.pac")))

        with open(os.path.join(scripts.root, f"proxy{index}.pac"), "w") as f:
            f.write(fill(PAC))
        if "user" in registry:
            flags, *texts = registry["user"]
            saved["user"].write("DefaultConnectionSettings", user_settings(flags, *map(fill, texts)))
        if "machine" in registry:
            saved["machine"].write("WinHttpSettings", machine_setting(*map(fill, registry["machine"])))
        try:
            env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
            env.update({k: fill(v) for k, v in variables.items()}, WINEDEBUG="-all")
            url_base = f"https://{host}:{server.port}"
            result = subprocess.run(["wine", program, url_base, "tienda.2.exe"], cwd=work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        finally:
            for key in saved.values():
                key.restore()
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
        # The configuration scripts, over plain http as a network's own server gives them.
        scripts = LoopbackNginx(os.path.join(top, "scripts"), os.path.join(top, "nginx-scripts"))
        os.makedirs(scripts.root)
        try:
            server.start()
            scripts.start()
        except NginxUnavailable as reason:
            server.stop()
            print(f"skipped: {reason}")
            return 77
        with open(authority) as f:
            der = base64.b64encode(ssl.PEM_cert_to_DER_cert(f.read())).decode()
        env = dict(os.environ, WINEDEBUG="-all")
        saved = {"user": SavedKey(USER_CONNECTIONS, os.path.join(top, "user.reg")),
                 "machine": SavedKey(MACHINE_CONNECTIONS, os.path.join(top, "machine.reg"))}
        subprocess.run(["wine", trust_exe, "add", der], env=env, check=True, timeout=60)
        try:
            results = [run_case(program, probe_exe, server, scripts, saved, top, i, case) for i, case in enumerate(CASES)]
        except ProxyUnavailable as reason:
            print(f"skipped: {reason}")
            return 77
        finally:
            subprocess.run(["wine", trust_exe, "remove", der], env=env, check=True, timeout=60)
            for key in saved.values():
                key.restore()
            server.stop()
            scripts.stop()
        return 0 if all(results) else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
