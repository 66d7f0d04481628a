#!/usr/bin/env python3
"""nginx from Debian's packages on a free 127.0.0.1 port, with a generated configuration.

Everything nginx writes (configuration, logs, temporary files) lives in one state folder, so it runs as any
user, root included, and leaves nothing behind. Used by the end-to-end tests (import) and by the demo and
the benchmark (command line):

    loopback_nginx.py serve ROOT STATE_DIR [--redirect FROM=TO]... [--tls CERT KEY]

prints "port N" once nginx answers, then serves until it gets SIGTERM or SIGINT, and stops nginx.
"""

import argparse
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

# Each line of the access log, tab-separated: the request line, the status, the headers the update run
# sends, when the response was done (seconds since the epoch) and how long after the request's first byte,
# the Proxy-Authorization header, which only a proxy may be sent ("-" when absent), the Range and If-Range
# headers of a download that goes on, and the bytes of the body sent (those a broken connection took too).
ACCESS_LOG_FIELDS = ("request", "status", "host", "user_agent", "accept", "accept_encoding", "connection",
                     "proxy_connection", "cache_control", "msec", "request_time", "proxy_authorization", "range",
                     "if_range", "body_bytes_sent")

_LOG_FORMAT = "\\t".join(["$request", "$status", "$http_host", "$http_user_agent", "$http_accept",
                          "$http_accept_encoding", "$http_connection", "$http_proxy_connection",
                          "$http_cache_control", "$msec", "$request_time", "$http_proxy_authorization",
                          "$http_range", "$http_if_range", "$body_bytes_sent"])

_START_TIMEOUT_S = 10
_PORT_ATTEMPTS = 5


class NginxUnavailable(Exception):
    """nginx is not installed or would not start; callers skip rather than fail."""


def find_nginx():
    for candidate in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def free_port():
    """A port of 127.0.0.1 that nothing listens on at this moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _run_openssl(command):
    subprocess.run(["openssl", *command], check=True, capture_output=True)


def make_test_authority(folder):
    """A certificate authority made afresh with the openssl command, and a certificate for 127.0.0.1 and
    localhost that it signed: (authority file, certificate file, key file). No key outlives the folder."""
    # The authority signs with RSA, whose signatures have one length: Wine (8.0) refuses an ECDSA signature
    # whose r or s has a leading zero byte, about one certificate in 128 of a P-256 authority.
    authority_key_options = ["-newkey", "rsa:2048", "-nodes"]
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    # A name of its own: a store that still holds an authority of an earlier run (the Windows tests put
    # theirs into the Wine prefix's) must not offer that one as the issuer.
    _run_openssl(["req", "-x509", *authority_key_options, "-keyout", ca_key, "-out", ca, "-days", "2",
                  "-subj", f"/CN=Morvel loopback authority {os.urandom(4).hex()}",
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign"])
    cert, key = issue_server_certificate(folder, "server", ["localhost"])
    return ca, cert, key


def issue_server_certificate(folder, stem, host_names):
    """A certificate for 127.0.0.1 and host_names, signed by the authority make_test_authority made in
    folder: (certificate file, key file), named after stem."""
    key_options = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key, csr, ext = (os.path.join(folder, stem + suffix) for suffix in (".pem", ".key", ".csr", ".ext"))
    names = ",".join([f"DNS:{n}" for n in host_names] + ["IP:127.0.0.1"])
    with open(ext, "w") as f:
        f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n")
    _run_openssl(["req", "-new", *key_options, "-keyout", key, "-out", csr, "-subj", f"/CN={stem}"])
    _run_openssl(["x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
                  "-extfile", ext, "-out", cert])
    return cert, key


def wait_for_listener(process, port):
    """Whether the server process started listens on 127.0.0.1:port within the start time-out; when it
    does not, it is stopped and waited for."""
    deadline = time.monotonic() + _START_TIMEOUT_S
    while time.monotonic() < deadline and process.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    if process.poll() is None:
        process.kill()
    process.wait()
    return False


def start_on_free_port(name, start, error_of, unavailable):
    """Starts the server name on a free port of 127.0.0.1: start(port) writes its configuration for the port
    and returns its process, error_of(process) is what a process that never listened said. Another port is
    tried when the one probed was taken before the server could bind it. Returns (port, process); raises
    unavailable(message) when the server does not listen."""
    last_error = ""
    for _ in range(_PORT_ATTEMPTS):
        port = free_port()
        process = start(port)
        if wait_for_listener(process, port):
            return port, process
        last_error = error_of(process).strip()
        # Another process may have taken the port between our probe and the server's bind.
        if "Address already in use" not in last_error:
            break
    raise unavailable(f"{name} would not start on 127.0.0.1: {last_error or 'no answer'}")


def stop_process(process):
    """Asks the server process to end, and kills it when it has not within 10 s."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def die_with_parent():
    # nginx must not outlive a test runner that is killed (for instance by CTest's time-out).
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class LoopbackNginx:
    """One nginx master serving root on 127.0.0.1:port. Use as a context manager, or start()/stop()."""

    def __init__(self, root, state_dir, redirects=None, tls=None):
        self.root = os.path.abspath(root)
        self.state_dir = os.path.abspath(state_dir)
        self.redirects = dict(redirects or {})  # exact path -> target path, answered with 302
        self.tls = tls  # (certificate file, key file): serve https instead of http
        self.port = None
        self.process = None
        self.access_log = os.path.join(self.state_dir, "access.log")
        self.error_log = os.path.join(self.state_dir, "error.log")

    @property
    def scheme(self):
        return "https" if self.tls else "http"

    def url(self, path=""):
        return f"{self.scheme}://127.0.0.1:{self.port}{path}"

    def _config(self, port):
        redirects = "".join(
            f"        location = {source} {{ return 302 {self.scheme}://127.0.0.1:{port}{target}; }}\n"
            for source, target in self.redirects.items())
        listen = f"        listen 127.0.0.1:{port};\n"
        if self.tls:
            certificate, key = (os.path.abspath(f) for f in self.tls)
            listen = (f"        listen 127.0.0.1:{port} ssl;\n"
                      f"        ssl_certificate {certificate};\n"
                      f"        ssl_certificate_key {key};\n")
        # As root, workers would otherwise drop to "nobody" and could not read a private temporary folder.
        user = "user root;\n" if os.geteuid() == 0 else ""
        s = self.state_dir
        return (f"{user}daemon off;\nworker_processes 1;\npid {s}/nginx.pid;\n"
                f"error_log {s}/error.log warn;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                f"    log_format update_run '{_LOG_FORMAT}';\n"
                f"    access_log {s}/access.log update_run;\n"
                f"    client_body_temp_path {s}/client_body;\n"
                f"    proxy_temp_path {s}/proxy;\n"
                f"    fastcgi_temp_path {s}/fastcgi;\n"
                f"    uwsgi_temp_path {s}/uwsgi;\n"
                f"    scgi_temp_path {s}/scgi;\n"
                "    default_type application/octet-stream;\n"
                "    sendfile on;\n"
                "    server {\n"
                f"{listen}"
                "        server_name localhost;\n"
                f"        root {self.root};\n"
                f"{redirects}"
                "    }\n"
                "}\n")

    def start(self):
        nginx = find_nginx()
        if nginx is None:
            raise NginxUnavailable("nginx is not installed (Debian package nginx-light)")
        os.makedirs(self.state_dir, exist_ok=True)
        conf = os.path.join(self.state_dir, "nginx.conf")

        def start(port):
            with open(conf, "w") as f:
                f.write(self._config(port))
            return subprocess.Popen(
                [nginx, "-e", self.error_log, "-p", self.state_dir, "-c", conf],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                preexec_fn=die_with_parent)

        self.port, self.process = start_on_free_port(
            "nginx", start, lambda process: process.stderr.read().decode(errors="replace"), NginxUnavailable)
        return self.port

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
            self.process.stderr.close()
            self.process = None

    def requests(self):
        """The access log so far, one dict per request in the order they ended, with the times when each
        arrived and was done, in seconds since the epoch."""
        try:
            with open(self.access_log) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        requests = [dict(zip(ACCESS_LOG_FIELDS, line.split("\t"))) for line in lines]
        for r in requests:
            r["done"] = float(r.pop("msec"))
            r["arrived"] = r["done"] - float(r.pop("request_time"))
        return requests

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


def _serve(args):
    redirects = dict(r.split("=", 1) for r in args.redirect)
    server = LoopbackNginx(args.root, args.state_dir, redirects, args.tls)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    try:
        port = server.start()
    except NginxUnavailable as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    print(f"port {port}", flush=True)
    try:
        while not stop and server.process.poll() is None:
            time.sleep(0.1)
    finally:
        server.stop()
    return 0


def main():
    parser = argparse.ArgumentParser(description="Serve a folder with nginx on a free 127.0.0.1 port.")
    sub = parser.add_subparsers(dest="command", required=True)
    serve = sub.add_parser("serve")
    serve.add_argument("root")
    serve.add_argument("state_dir")
    serve.add_argument("--redirect", action="append", default=[], metavar="FROM=TO")
    serve.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve https with this certificate")
    return _serve(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
