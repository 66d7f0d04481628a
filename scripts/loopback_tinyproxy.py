#!/usr/bin/env python3
"""tinyproxy from Debian's packages on a free 127.0.0.1 port, with a generated configuration, in a mount
namespace of its own whose /etc/hosts names hosts that nothing else on the machine can resolve.

Everything tinyproxy writes (configuration, log) lives in one state folder. Used by the end-to-end tests:

    with LoopbackTinyproxy(state_dir, {"updates.test": "127.0.0.1"}) as proxy:
        ... proxy.port ...
    proxy.requests()  # the request lines it was sent, in order

with_own_names() starts any other program with its own /etc/hosts in the same way, and with a resolver
that asks only 127.0.0.1, so that a name outside that file stays unresolved and no query leaves the machine.
"""

import os
import re
import shutil
import subprocess

from loopback_nginx import die_with_parent, start_on_free_port, stop_process

# tinyproxy's log line for each request it reads, at LogLevel Connect: the request line as it came.
_REQUEST_LINE = re.compile(r"^CONNECT .*: Request \(file descriptor [0-9]+\): (.*)$", re.MULTILINE)


class ProxyUnavailable(Exception):
    """tinyproxy, unshare or a mount namespace cannot be had here; callers skip rather than fail."""


def find_tinyproxy():
    for candidate in (shutil.which("tinyproxy"), "/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def check_namespaces():
    """Raises ProxyUnavailable unless this user may make a user and mount namespace (unshare -rm)."""
    unshare = shutil.which("unshare")
    if unshare is None:
        raise ProxyUnavailable("the unshare command is missing (Debian package util-linux)")
    result = subprocess.run([unshare, "-rm", "true"], capture_output=True, text=True)
    if result.returncode != 0:
        raise ProxyUnavailable(f"unshare -rm is refused here: {result.stderr.strip() or 'no reason given'}")


def with_own_names(command, state_dir, hosts):
    """command, to be started in a user and mount namespace (the network is shared) where /etc/hosts holds
    localhost and hosts (name -> address) and /etc/resolv.conf sends queries to 127.0.0.1, where no
    resolver listens. The two files are written to state_dir."""
    os.makedirs(state_dir, exist_ok=True)
    hosts_file, resolver_file = os.path.join(state_dir, "hosts"), os.path.join(state_dir, "resolv.conf")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n" + "".join(f"{address} {name}\n" for name, address in hosts.items()))
    with open(resolver_file, "w") as f:
        f.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
    mounts = 'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && shift 2 && exec "$@"'
    return ["unshare", "-rm", "sh", "-c", mounts, "sh", hosts_file, resolver_file, *command]


class LoopbackTinyproxy:
    """One tinyproxy on 127.0.0.1:port that resolves hosts (name -> address), asking for Basic credentials
    when credentials is (user, password). Use as a context manager, or start()/stop()."""

    def __init__(self, state_dir, hosts, credentials=None):
        self.state_dir = os.path.abspath(state_dir)
        self.hosts = dict(hosts)
        self.credentials = credentials
        self.port = None
        self.process = None
        self.log_file = os.path.join(self.state_dir, "tinyproxy.log")
        self.output_file = os.path.join(self.state_dir, "tinyproxy-output.txt")

    def _config(self, port):
        # No ConnectPort line: tinyproxy then tunnels to any port, the test servers' among them.
        auth = f"BasicAuth {self.credentials[0]} {self.credentials[1]}\n" if self.credentials else ""
        return (f"Port {port}\n"
                "Listen 127.0.0.1\n"
                "Allow 127.0.0.1\n"
                "Timeout 30\n"
                "MaxClients 8\n"
                f'LogFile "{self.log_file}"\n'
                "LogLevel Connect\n"
                f"{auth}")

    def start(self):
        tinyproxy = find_tinyproxy()
        if tinyproxy is None:
            raise ProxyUnavailable("tinyproxy is not installed (Debian package tinyproxy-bin)")
        check_namespaces()
        os.makedirs(self.state_dir, exist_ok=True)
        conf = os.path.join(self.state_dir, "tinyproxy.conf")

        def start(port):
            with open(conf, "w") as f:
                f.write(self._config(port))
            with open(self.output_file, "wb") as output:
                return subprocess.Popen(
                    with_own_names([tinyproxy, "-d", "-c", conf], self.state_dir, self.hosts),
                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                    preexec_fn=die_with_parent)

        self.port, self.process = start_on_free_port(
            "tinyproxy", start, lambda _: self._read(self.output_file).strip() + "\n" + self.log(),
            ProxyUnavailable)
        return self.port

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
            self.process = None

    @staticmethod
    def _read(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log(self):
        """tinyproxy's log so far."""
        return self._read(self.log_file)

    def requests(self):
        """The request lines tinyproxy was sent, in order, whether it let them through or not."""
        return _REQUEST_LINE.findall(self.log())

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
