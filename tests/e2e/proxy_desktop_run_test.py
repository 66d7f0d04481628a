#!/usr/bin/env python3
"""End-to-end runs of the built launcher through the proxy the desktop's settings name, when no proxy
variable applies: GNOME's (written with gsettings into a settings file of the row's own, GSettings' keyfile
back end, so that no session bus is needed), KDE's (kioslaverc in the row's own XDG_CONFIG_HOME, read with
kreadconfig5) and a configuration script GNOME names. Each goes through tinyproxy to nginx serving
updates.test, a name only tinyproxy resolves, as in proxy_run_test.py, whose rows and checks these reuse.

    proxy_desktop_run_test.py PROGRAM

Exit status 0 when every row passes, 1 when one fails, 77 (skipped) when nginx, openssl, tinyproxy or a
user and mount namespace cannot be had. A row whose desktop cannot be had here (gsettings and libproxy's
GNOME module, kreadconfig5 and its KDE module, a module that runs scripts) is skipped, naming the package.
"""

import dataclasses
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import proxy_run_test as proxy  # noqa: E402
from loopback_nginx import LoopbackNginx, issue_server_certificate, make_test_authority  # noqa: E402

DESKTOP = "the desktop's settings"
# What tells libproxy which desktop this is, and where the desktops keep their settings: none of it comes
# from the environment the test was started in.
DESKTOP_VARIABLES = ("DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                     "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "GSETTINGS_BACKEND")
LIBPROXY_MODULES = "/usr/lib/*/libproxy/*/modules/"


@dataclasses.dataclass
class DesktopCase(proxy.ProxyCase):
    # GNOME's settings: (schema, key, value) as gsettings set takes them; KDE's: the kioslaverc "Proxy
    # Settings" group's lines. "{proxy}" stands for the row's tinyproxy's port, "{folder}" for the row's own.
    gnome: list = None
    kde: list = None
    # The configuration script GNOME names (file://{folder}/proxy.pac), when there is one.
    script: str = None


def gnome(name, settings, **kwargs):
    return _installed_or_kept(name, gnome=settings, **kwargs)


def kde(name, lines, **kwargs):
    return _installed_or_kept(name, kde=lines, **kwargs)


def _installed_or_kept(name, kept=False, **kwargs):
    if kept:
        return DesktopCase(name, "old", None, "new", None, "old", None, "old", **kwargs)
    return DesktopCase(name, "old", None, "new", None, "new", "old", "new", **kwargs)


MANUAL = [("org.gnome.system.proxy", "mode", "manual")]
HTTPS_PROXY = [("org.gnome.system.proxy.https", "host", "127.0.0.1"),
               ("org.gnome.system.proxy.https", "port", "{proxy}")]
# GNOME's own list of hosts reached directly holds 127.0.0.0/8: rows by address that go through a proxy
# empty it.
NOTHING_IGNORED = [("org.gnome.system.proxy", "ignore-hosts", "[]")]
PAC = """function FindProxyForURL(url, host) {
  if (host == "updates.test") return "PROXY 127.0.0.1:{proxy}; DIRECT";
  return "DIRECT";
}
"""

ORIGIN_ONLY_PAC = """function FindProxyForURL(url, host) {
  if (/^https:\\/\\/updates\\.test(:[0-9]+)?\\/$/.test(url)) return "PROXY 127.0.0.1:{proxy}";
  return "DIRECT";
}
"""
HTTPS_PAC = """function FindProxyForURL(url, host) { return "HTTPS 127.0.0.1:{proxy}"; }
"""
MALFORMED_PAC = """function FindProxyForURL(url, host) { return "PROXY"; }
"""

CASES = [
    gnome("GNOME, a proxy for https: one CONNECT, installed", MANUAL + HTTPS_PROXY,
          record=proxy.updated(proxy.url(), proxy.via(DESKTOP)), proxy_requests=proxy.CONNECT, served=proxy.SERVED),
    gnome("GNOME, a proxy for http with an http URL: the absolute URL in the request line, installed",
          MANUAL + [("org.gnome.system.proxy.http", "host", "127.0.0.1"),
                    ("org.gnome.system.proxy.http", "port", "{proxy}")],
          target="http", record=proxy.updated(proxy.url(scheme="http"), proxy.via(DESKTOP)),
          proxy_requests=[f"GET http://{proxy.NAME}:SPORT/SLUG/app.v2.exe HTTP/1.1"], served=proxy.SERVED),
    gnome("GNOME, ignore-hosts names the server: direct by address, installed",
          MANUAL + HTTPS_PROXY + [("org.gnome.system.proxy", "ignore-hosts", "['localhost', '127.0.0.0/8']")],
          by_address=True, record=proxy.updated(proxy.url(r"127\.0\.0\.1")), served=proxy.SERVED_BY_ADDRESS),
    gnome("GNOME, ignore-hosts with a pattern that covers the name: direct, the name does not resolve, kept",
          MANUAL + HTTPS_PROXY + [("org.gnome.system.proxy", "ignore-hosts", "['*.test']")],
          kept=True, record=proxy.failed(proxy.UNRESOLVED)),
    # The desktop's proxy listens nowhere: a run that took it would fail.
    gnome("a proxy variable comes first: via https_proxy, installed",
          MANUAL + [("org.gnome.system.proxy.https", "host", "127.0.0.1"),
                    ("org.gnome.system.proxy.https", "port", "1")],
          proxy_env={"https_proxy": "http://{proxy}"}, record=proxy.updated(proxy.url(), proxy.via("https_proxy")),
          proxy_requests=proxy.CONNECT, served=proxy.SERVED),
    # KDE's setting to take the proxy from the environment's variables sends libproxy to its own reading of
    # them, which takes HTTP_PROXY; the launcher's rules refuse it, and so it must stay refused.
    kde("KDE says to take the variables, HTTP_PROXY with an http URL: direct, the name does not resolve, kept",
        ["ProxyType=4"], kept=True, target="http", proxy_env={"HTTP_PROXY": "http://{proxy}"},
        record=proxy.failed(proxy.UNRESOLVED)),
    # A client that went direct would fetch the file by address.
    gnome("GNOME, a SOCKS proxy alone: refused, nothing fetched rather than direct",
          MANUAL + NOTHING_IGNORED + [("org.gnome.system.proxy.socks", "host", "127.0.0.1"),
                                      ("org.gnome.system.proxy.socks", "port", "{proxy}")],
          kept=True, by_address=True,
          record=proxy.failed(r"cannot fetch " + proxy.url(r"127\.0\.0\.1") + r": cannot use the proxy in the "
                              r"desktop's settings: the scheme socks:// is not supported, only http://")),
    gnome("GNOME, a configuration script names the proxy: one CONNECT, installed",
          [("org.gnome.system.proxy", "mode", "auto"),
           ("org.gnome.system.proxy", "autoconfig-url", "file://{folder}/proxy.pac")],
          script=PAC, record=proxy.updated(proxy.url(), proxy.via(DESKTOP)), proxy_requests=proxy.CONNECT,
          served=proxy.SERVED),
    # A script given the path or the query (where tokens travel) would answer DIRECT, and the name does not
    # resolve: browsers give a script an https URL's scheme, host and port alone.
    gnome("GNOME, a script that sees an https URL's scheme, host and port alone: one CONNECT, installed",
          [("org.gnome.system.proxy", "mode", "auto"),
           ("org.gnome.system.proxy", "autoconfig-url", "file://{folder}/proxy.pac")],
          script=ORIGIN_ONLY_PAC, record=proxy.updated(proxy.url(), proxy.via(DESKTOP)),
          proxy_requests=proxy.CONNECT, served=proxy.SERVED),
    # libproxy drops an HTTPS entry and answers direct for it; a run that went direct would fetch by address.
    gnome("GNOME, a script that answers HTTPS: refused, nothing fetched rather than direct",
          [("org.gnome.system.proxy", "mode", "auto"),
           ("org.gnome.system.proxy", "autoconfig-url", "file://{folder}/proxy.pac")] + NOTHING_IGNORED,
          script=HTTPS_PAC, kept=True, by_address=True,
          record=proxy.failed(r"cannot fetch " + proxy.url(r"127\.0\.0\.1") + r": cannot use the proxy in the "
                              r"desktop's settings: the scheme https:// is not supported, only http://")),
    gnome("GNOME, a script whose answer names nothing: refused, nothing fetched rather than direct",
          [("org.gnome.system.proxy", "mode", "auto"),
           ("org.gnome.system.proxy", "autoconfig-url", "file://{folder}/proxy.pac")] + NOTHING_IGNORED,
          script=MALFORMED_PAC, kept=True, by_address=True,
          record=proxy.failed(r"cannot fetch " + proxy.url(r"127\.0\.0\.1") + r": cannot use the proxy in the "
                              r"desktop's settings: the configuration script answered \"PROXY\", which names "
                              r"neither a proxy nor DIRECT")),
    kde("KDE, a proxy for https: one CONNECT, installed",
        ["ProxyType=1", "httpsProxy=http://127.0.0.1 {proxy}"],
        record=proxy.updated(proxy.url(), proxy.via(DESKTOP)), proxy_requests=proxy.CONNECT, served=proxy.SERVED),
    kde("KDE, NoProxyFor names the server: direct by address, installed",
        ["ProxyType=1", "httpsProxy=http://127.0.0.1 {proxy}", "NoProxyFor=localhost,127.0.0.1"],
        by_address=True, record=proxy.updated(proxy.url(r"127\.0\.0\.1")), served=proxy.SERVED_BY_ADDRESS),
]


def module_installed(name):
    return bool(glob.glob(LIBPROXY_MODULES + name))


class DesktopCaseRun(proxy.ProxyCaseRun):
    def settings_folder(self):
        return os.path.join(self.root, "config")

    def unavailable(self):
        """Why this row's desktop cannot be had here, or None."""
        c = self.case
        if c.gnome and (shutil.which("gsettings") is None or not module_installed("config_gnome3.so")):
            return ("GNOME's settings need gsettings and libproxy's GNOME module (Debian packages libglib2.0-bin, "
                    "gsettings-desktop-schemas and libproxy1-plugin-gsettings)")
        if c.kde and (shutil.which("kreadconfig5") is None or not module_installed("config_kde.so")):
            return ("KDE's settings need kreadconfig5 and libproxy's KDE module (Debian packages libkf5config-bin "
                    "and libproxy1-plugin-kconfig)")
        if c.script and not module_installed("pacrunner_*.so"):
            return "a configuration script needs libproxy1-plugin-webkit (or libproxy1-plugin-mozjs)"
        return None

    def fill_settings(self, text):
        return text.replace("{proxy}", str(self.proxy.port)).replace("{folder}", self.root)

    def prepare(self):
        why = super().prepare() or self.unavailable()
        if why:
            return why
        os.makedirs(self.settings_folder())
        if self.case.script:
            with open(os.path.join(self.root, "proxy.pac"), "w") as f:
                f.write(self.fill_settings(self.case.script))
        for schema, key, value in self.case.gnome or []:
            subprocess.run(["gsettings", "set", schema, key, self.fill_settings(value)], env=self.desktop_env({}),
                           check=True, capture_output=True)
        if self.case.kde:
            with open(os.path.join(self.settings_folder(), "kioslaverc"), "w") as f:
                f.write("[Proxy Settings]\n" + "".join(self.fill_settings(line) + "\n" for line in self.case.kde))
        return None

    def desktop_env(self, env):
        env = {k: v for k, v in env.items() if k not in DESKTOP_VARIABLES}
        env["XDG_CONFIG_HOME"] = self.settings_folder()
        if self.case.gnome:
            env.update(DESKTOP_SESSION="gnome", XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="keyfile")
        if self.case.kde:
            env.update(KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5", XDG_CURRENT_DESKTOP="KDE")
        return env

    def environment(self, env):
        return self.desktop_env(super().environment(env))


def main():
    program, status = proxy.launcher_for_proxy_runs(__doc__)
    if program is None:
        return status

    top, served_root, keys, on_path = proxy.proxy_run_folders("morvel-e2e-proxy-desktop-")
    authority, _, _ = make_test_authority(keys)
    named = issue_server_certificate(keys, "updates", [proxy.NAME])
    servers = proxy.Servers({
        "https": LoopbackNginx(served_root, os.path.join(top, "nginx-https"), tls=named),
        "http": LoopbackNginx(served_root, os.path.join(top, "nginx-http")),
    })
    return proxy.run_through_proxies(DesktopCaseRun, CASES, program, (top, served_root, on_path), servers,
                                     authority)


if __name__ == "__main__":
    sys.exit(main())
