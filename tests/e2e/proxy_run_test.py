#!/usr/bin/env python3
"""End-to-end runs of the built launcher through a real proxy: tinyproxy on 127.0.0.1, with its log
checked, in front of nginx serving the host name updates.test. Only tinyproxy can resolve that name (it
runs with an /etc/hosts of its own); the launcher runs with an /etc/hosts that does not hold it and a
resolver that asks only 127.0.0.1, so a request that does not go through the proxy cannot reach the name,
and no query leaves the machine.

    proxy_run_test.py PROGRAM

Each row has its own tinyproxy and gives the launcher exactly its own proxy variables. Exit status 0 when
every row passes, 1 when one fails, 77 (skipped) when nginx, openssl, tinyproxy or a user and mount
namespace (unshare -rm) cannot be had.
"""

import dataclasses
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import update_run_test as e2e  # noqa: E402
from loopback_nginx import LoopbackNginx, NginxUnavailable, issue_server_certificate, make_test_authority  # noqa: E402
from loopback_tinyproxy import (LoopbackTinyproxy, ProxyUnavailable, check_namespaces, find_tinyproxy,  # noqa: E402
                                with_own_names)

NAME = "updates.test"
# The proxy's credentials, and the same in a proxy URL with a letter percent-encoded, which the launcher
# must decode. tinyproxy takes letters, digits and "-._" in its configuration.
CREDENTIALS = ("morvel", "secret-pass")
CREDENTIALS_IN_URL = "morvel:s%65cret-pass@"


@dataclasses.dataclass
class ProxyCase(e2e.Case):
    # The launcher's proxy variables; "{proxy}" stands for the row's tinyproxy (127.0.0.1:PORT).
    proxy_env: dict = dataclasses.field(default_factory=dict)
    # The nginx the URL points at: "https" (its certificate names updates.test and 127.0.0.1), "http",
    # or "misnamed" (https, its certificate names localhost and 127.0.0.1 only); by host name or by address.
    target: str = "https"
    by_address: bool = False
    # Whether tinyproxy asks for Basic credentials.
    proxy_credentials: bool = False
    # tinyproxy's log: the request lines it must have been sent, in order. nginx's logs: "HOST PATH" of
    # each request for the row's files, in order. Both, and the record, with PPORT for the proxy's port,
    # SPORT for the target nginx's port and SLUG for the row's folder on it.
    proxy_requests: list = dataclasses.field(default_factory=list)
    served: list = dataclasses.field(default_factory=list)


def url(host=r"updates\.test", scheme="https"):
    return rf"{scheme}://{host}:SPORT/SLUG/app\.v2\.exe"


def via(variable):
    return rf"via proxy 127\.0\.0\.1:PPORT from {variable}"


def updated(from_url, route=None):
    return (rf"updated app\.exe from {from_url}{' ' + route if route else ''} \(26[0-9]\.[0-9] kB, "
            r"[0-9]+\.[0-9] s\); not checked; old program kept as app\.bak; started app\.exe")


def failed(message, route=None):
    return rf"update failed: {message}{'; ' + route if route else ''}; not checked; kept app\.exe; started app\.exe"


CONNECT = [f"CONNECT {NAME}:SPORT HTTP/1.1"]
SERVED = [f"{NAME}:SPORT /SLUG/app.v2.exe"]
SERVED_BY_ADDRESS = ["127.0.0.1:SPORT /SLUG/app.v2.exe"]
# Where the resolver cannot be reached at all, it fails for the moment only, and the run tries four times.
UNRESOLVED = r"cannot resolve host updates\.test: [^;]+(; after 4 tries \([^)]*\))?"


def installed(name, proxy_env, server="new", **kwargs):
    return ProxyCase(name, "old", None, server, None, "new", "old", "new", proxy_env=proxy_env, **kwargs)


def kept(name, proxy_env, **kwargs):
    return ProxyCase(name, "old", None, "new", None, "old", None, "old", proxy_env=proxy_env, **kwargs)


CASES = [
    installed("https_proxy: one CONNECT, installed", {"https_proxy": "http://{proxy}"},
              record=updated(url(), via("https_proxy")), proxy_requests=CONNECT, served=SERVED),
    installed("HTTPS_PROXY alone: one CONNECT, installed", {"HTTPS_PROXY": "http://{proxy}"},
              record=updated(url(), via("HTTPS_PROXY")), proxy_requests=CONNECT, served=SERVED),
    # Without a scheme, as many a service's environment has it: http.
    installed("all_proxy alone, without a scheme: one CONNECT, installed", {"all_proxy": "{proxy}"},
              record=updated(url(), via("all_proxy")), proxy_requests=CONNECT, served=SERVED),
    installed("http_proxy with an http URL: the absolute URL in the request line, installed",
              {"http_proxy": "http://{proxy}"}, target="http",
              record=updated(url(scheme="http"), via("http_proxy")),
              proxy_requests=[f"GET http://{NAME}:SPORT/SLUG/app.v2.exe HTTP/1.1"], served=SERVED),
    kept("HTTP_PROXY alone with an http URL: ignored, the name does not resolve, old program started",
         {"HTTP_PROXY": "http://{proxy}"}, target="http", record=failed(UNRESOLVED)),
    # libproxy, which reads the desktop's settings when no variable applies, would take http_proxy for https
    # on its own: it must not see it.
    kept("http_proxy alone with an https URL: ignored, the name does not resolve, old program started",
         {"http_proxy": "http://{proxy}"}, record=failed(UNRESOLVED)),
    kept("no_proxy=.test: direct, the name does not resolve, old program started",
         {"https_proxy": "http://{proxy}", "no_proxy": ".test"}, record=failed(UNRESOLVED)),
    installed("no_proxy=*: direct by address, installed", {"https_proxy": "http://{proxy}", "no_proxy": "*"},
              by_address=True, record=updated(url(r"127\.0\.0\.1")), served=SERVED_BY_ADDRESS),
    installed("NO_PROXY with a CIDR that covers the server: direct by address, installed",
              {"https_proxy": "http://{proxy}", "NO_PROXY": "10.0.0.0/8,127.0.0.0/8"}, by_address=True,
              record=updated(url(r"127\.0\.0\.1")), served=SERVED_BY_ADDRESS),
    installed("credentials required and given: installed, the server never sees them",
              {"https_proxy": "http://" + CREDENTIALS_IN_URL + "{proxy}"}, proxy_credentials=True,
              record=updated(url(), via("https_proxy")), proxy_requests=CONNECT, served=SERVED),
    kept("credentials required, not given: the 407 in the record, old program started",
         {"https_proxy": "http://{proxy}"}, proxy_credentials=True,
         record=failed(r"cannot fetch " + url() + r": the proxy 127\.0\.0\.1:PPORT answered 407 [^;]*",
                       via("https_proxy")), proxy_requests=CONNECT),
    # nginx answers 302 to https://127.0.0.1:SPORT/SLUG-moved/...: the route is chosen again for it, and
    # the record names how the last request went.
    installed("redirect to a host no_proxy covers: the second request direct, installed",
              {"https_proxy": "http://{proxy}", "no_proxy": "127.0.0.1"}, server="redirect",
              record=updated(url()), proxy_requests=CONNECT,
              served=[f"{NAME}:SPORT /SLUG/app.v2.exe", "127.0.0.1:SPORT /SLUG-moved/app.v2.exe"]),
    # The certificate names the proxy's address: a client that checked it against the proxy would pass.
    kept("certificate that does not name updates.test: refused through the tunnel, old program started",
         {"https_proxy": "http://{proxy}"}, target="misnamed",
         record=failed(r"cannot connect to updates\.test:[0-9]+ through the proxy 127\.0\.0\.1:PPORT: the server's "
                       r"certificate is not trusted: hostname mismatch", via("https_proxy")),
         proxy_requests=CONNECT),
    # A client that went direct would fetch the file by address.
    kept("socks5:// proxy: refused, nothing fetched rather than direct",
         {"https_proxy": "socks5://{proxy}"}, by_address=True,
         record=failed(r"cannot fetch " + url(r"127\.0\.0\.1") + r": cannot use the proxy in https_proxy: the "
                       r"scheme socks5:// is not supported, only http://")),
]


class Servers:
    """The nginx instances of the run, by the names ProxyCase.target uses; stopped together."""

    def __init__(self, servers):
        self.by_name = servers

    def stop(self):
        for server in self.by_name.values():
            server.stop()


class ProxyCaseRun(e2e.CaseRun):
    def __init__(self, *args, servers, authority):
        super().__init__(*args)
        self.servers = servers
        self.authority = authority
        self.target_server = servers.by_name[self.case.target]
        self.proxy = LoopbackTinyproxy(os.path.join(self.root, "proxy"), {NAME: "127.0.0.1"},
                                       CREDENTIALS if self.case.proxy_credentials else None)

    def prepare(self):
        why = super().prepare()
        if why:
            return why
        try:
            self.proxy.start()
        except ProxyUnavailable as e:
            return str(e)
        return None

    def fill_in(self, text):
        return (text.replace("PPORT", str(self.proxy.port)).replace("SPORT", str(self.target_server.port))
                .replace("SLUG", self.slug))

    def url_base(self):
        host = "127.0.0.1" if self.case.by_address else NAME
        return f"{self.target_server.scheme}://{host}:{self.target_server.port}/{self.slug}"

    def command(self):
        return with_own_names(super().command(), os.path.join(self.root, "names"), {})

    def environment(self, env):
        env = {k: v for k, v in env.items() if not k.lower().endswith("_proxy") and k != "SSL_CERT_DIR"}
        env["SSL_CERT_FILE"] = self.authority
        address = f"127.0.0.1:{self.proxy.port}"
        env.update({k: v.replace("{proxy}", address) for k, v in self.case.proxy_env.items()})
        return env

    def check_record(self):
        record = e2e.record_of(self.errors)
        pattern = self.fill_in(self.case.record)
        e2e.expect(re.fullmatch(pattern, record), f"record {record!r} does not match {pattern!r}")
        with open(self.errors, errors="replace") as f:
            errors = f.read()
        e2e.expect(CREDENTIALS[1] not in errors and CREDENTIALS_IN_URL not in errors,
                   "the proxy's password is on standard error")

    def check_request(self):
        pass  # check() compares every request of the row, on every nginx, with the row's list

    def check(self, dir_before, status):
        super().check(dir_before, status)
        self.proxy.stop()
        sent = self.proxy.requests()
        wanted = [self.fill_in(r) for r in self.case.proxy_requests]
        e2e.expect(sent == wanted, f"tinyproxy was sent {sent}, expected {wanted}")

        folders = (f"/{self.slug}/", f"/{self.slug}-moved/")
        mine = [r for server in self.servers.by_name.values() for r in server.requests()
                if r["request"].split(" ")[1:2] and r["request"].split(" ")[1].startswith(folders)]
        seen = [f"{r['host']} {r['request'].split(' ')[1]}" for r in mine]
        wanted = [self.fill_in(r) for r in self.case.served]
        e2e.expect(seen == wanted, f"nginx served {seen}, expected {wanted}")
        leaked = [r["request"] for r in mine if r["proxy_authorization"] != "-"]
        e2e.expect(not leaked, f"nginx was sent Proxy-Authorization with {leaked}")

    def cleanup(self):
        self.proxy.stop()
        super().cleanup()


def launcher_for_proxy_runs(usage):
    """The launcher that the command line names, for runs through tinyproxy, and None; or None and the exit
    status when there are none to make: 2 for a wrong command line (after usage), SKIP when openssl,
    tinyproxy or a user and mount namespace cannot be had (after why)."""
    if len(sys.argv) != 2:
        print(usage, file=sys.stderr)
        return None, 2
    missing = None
    if shutil.which("openssl") is None:
        missing = "the runs through a proxy need the openssl command"
    elif find_tinyproxy() is None:
        missing = ("the runs through a proxy need tinyproxy (Debian package tinyproxy-bin; scripts/install-deps.sh "
                   "installs it)")
    else:
        try:
            check_namespaces()
        except ProxyUnavailable as e:
            missing = f"the runs through a proxy give tinyproxy and the launcher /etc/hosts files of their own, and {e}"
    if missing:
        print(f"SKIP: {missing}")
        return None, e2e.SKIP
    return os.path.abspath(sys.argv[1]), None


def proxy_run_folders(prefix):
    """A new folder for the runs, and in it the folders nginx serves, the keys and the decoy on PATH:
    (top, served, keys, on PATH)."""
    top = tempfile.mkdtemp(prefix=prefix)
    served_root, keys, on_path = (os.path.join(top, n) for n in ("served", "keys", "on-path"))
    os.makedirs(served_root)
    os.makedirs(keys, mode=0o700)
    os.makedirs(on_path)
    return top, served_root, keys, on_path


def main():
    program, status = launcher_for_proxy_runs(__doc__)
    if program is None:
        return status

    top, served_root, keys, on_path = proxy_run_folders("morvel-e2e-proxy-")
    authority, misnamed_cert, misnamed_key = make_test_authority(keys)
    named = issue_server_certificate(keys, "updates", [NAME])

    redirects = {f"/case{i}/{e2e.REMOTE_NAME}": f"/case{i}-moved/{e2e.REMOTE_NAME}"
                 for i, c in enumerate(CASES) if c.server == "redirect"}
    servers = Servers({
        "https": LoopbackNginx(served_root, os.path.join(top, "nginx-https"), redirects, tls=named),
        "http": LoopbackNginx(served_root, os.path.join(top, "nginx-http")),
        "misnamed": LoopbackNginx(served_root, os.path.join(top, "nginx-misnamed"),
                                  tls=(misnamed_cert, misnamed_key)),
    })
    return run_through_proxies(ProxyCaseRun, CASES, program, (top, served_root, on_path), servers, authority)


def run_through_proxies(run_class, cases, program, folders, servers, authority):
    """Starts the servers, runs the cases side by side as run_class runs and reports them; SKIP when nginx
    cannot be started. folders: (top, served, on PATH), as proxy_run_folders makes them."""
    top, served_root, on_path = folders
    try:
        for server in servers.by_name.values():
            server.start()
    except NginxUnavailable as e:
        servers.stop()
        print(f"SKIP: the runs through a proxy need nginx on 127.0.0.1, and {e}")
        shutil.rmtree(top, ignore_errors=True)
        return e2e.SKIP

    runs = [run_class(c, i, program, top, served_root, servers, on_path, servers=servers, authority=authority)
            for i, c in enumerate(cases)]
    return e2e.report(runs, e2e.run_side_by_side(runs, servers), top)


if __name__ == "__main__":
    sys.exit(main())
