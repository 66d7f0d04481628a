#!/usr/bin/env python3
"""Test servers on 127.0.0.1 for the Windows client, which runs under Wine and has no server of its own: TLS
ones, and plain ones for what only a peer's misbehaviour shows.

    tls_servers.py PROGRAM.exe

Makes a certificate authority for the run (scripts/loopback_nginx.py's make_test_authority) and certificates
it and a stranger signed, starts one server per case on its own port, runs PROGRAM under Wine with
MORVEL_TLS_SERVERS ("case=port;...") and MORVEL_TLS_AUTHORITY (the authority, base64 DER) in its
environment, and exits with its status. The servers answer every request with "hello" (Content-Length 5)
on a kept connection, except where the case says otherwise.

Python's ssl module can neither send a TLS 1.3 key update nor ask a TLS 1.2 client to renegotiate: those two
servers are openssl s_server processes, told what to send on their standard input.
"""

import base64
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from loopback_nginx import make_test_authority  # noqa: E402


def run(command):
    subprocess.run(command, check=True, capture_output=True)


def issue(folder, name, authority, key, alt_names, expired=False):
    """A certificate for alt_names (none when empty) with name as its common name, signed by authority; a
    negative validity makes it expired when made."""
    cert, cert_key, csr, ext = (os.path.join(folder, name + s) for s in (".pem", ".key", ".csr", ".ext"))
    with open(ext, "w") as f:
        f.write((f"subjectAltName={alt_names}\n" if alt_names else "") + "basicConstraints=CA:FALSE\n")
    run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", cert_key, "-out", csr, "-subj", "/CN=" + name])
    run(["openssl", "x509", "-req", "-in", csr, "-CA", authority, "-CAkey", key, "-CAcreateserial",
         "-days", "-1" if expired else "2", "-extfile", ext, "-out", cert])
    return cert, cert_key


def read_head(stream):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = stream.recv(4096)
        if not piece:
            return None
        data += piece
    return data


def serve_hello(stream):
    while read_head(stream) is not None:
        stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")


def tunnel_to_ascii_name(tls):
    """A proxy that opens a tunnel to xn--bcher-kva.test:443 alone, the ASCII form of "b\u00fccher.test",
    and is that server itself: TLS with tls through the tunnel, then hello."""
    def behaviour(connection):
        head = read_head(connection)
        if head is None or not head.startswith(b"CONNECT xn--bcher-kva.test:443 HTTP/1.1\r\n"):
            connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with tls.wrap_socket(connection, server_side=True) as stream:
            serve_hello(stream)
    return behaviour


def half_body(stream):
    read_head(stream)
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf")


def close_in_body(stream):
    half_body(stream)
    stream.unwrap()  # the TLS close, then the TCP close


def abort_in_body(stream):
    half_body(stream)
    # The TCP close alone, with no TLS close: what a third party that cuts the connection sends.
    raw = socket.socket(fileno=stream.detach())
    raw.close()


def reset_in_body(connection):
    """Plain HTTP: a body with no length, cut by a reset; the reset is no end of the body."""
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b"x" * 40000)
    # A linger of zero turns the close into a reset.
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


# The answer of the servers that misbehave, with a body long enough that its record takes a while to trickle.
SLOW_REPLY = b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"x" * 100


class MemoryTls:
    """The server side of TLS over a plain connection through memory, so that what TLS writes can be paced
    byte by byte."""

    def __init__(self, connection, tls):
        self.connection = connection
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = tls.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.pump(self.tls.do_handshake)

    def pump(self, step):
        """Runs step until it needs no more bytes from the client, sending what TLS wrote meanwhile."""
        while True:
            try:
                result = step()
                self.connection.sendall(self.outgoing.read())
                return result
            except ssl.SSLWantReadError:
                self.connection.sendall(self.outgoing.read())
                data = self.connection.recv(16384)
                if not data:
                    raise OSError("the client closed")
                self.incoming.write(data)

    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            data += self.pump(lambda: self.tls.read(4096))

    def sealed(self, data):
        """The bytes on the wire of one record that carries data."""
        self.tls.write(data)
        return self.outgoing.read()


def trickle_record(tls, pause):
    """One record whose bytes go out one at a time, pause after each: data comes only after the whole wait."""
    def behaviour(connection):
        link = MemoryTls(connection, tls)
        link.read_head()
        for byte in link.sealed(SLOW_REPLY):
            connection.sendall(bytes([byte]))
            time.sleep(pause)
    return behaviour


def byte_a_record(stream):
    """A byte of data a record, every 100 ms: far more bytes on the wire than of data."""
    read_head(stream)
    for byte in SLOW_REPLY:
        stream.sendall(bytes([byte]))
        time.sleep(0.1)


def start_openssl_server(cert, key, version, commands, pause):
    """An openssl s_server for one connection that, once the client's request has come, types each of
    commands on its standard input, pause between them ("K": a key update that asks for the client's own;
    "r": a request to renegotiate; anything longer goes out as data). Returns its port."""
    with socket.socket() as probe:  # a free port, given back for the server to take
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = subprocess.Popen(["openssl", "s_server", "-accept", f"127.0.0.1:{port}", "-cert", cert, "-key", key,
                               version, "-naccept", "1"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    listening = threading.Event()

    def drive():
        for line in server.stdout:
            if line.startswith(b"ACCEPT"):
                listening.set()
            if line.startswith(b"GET "):
                break
        try:
            for command in commands:
                server.stdin.write(command)
                server.stdin.flush()
                time.sleep(pause)
        except OSError:  # the client went and the server with it
            pass
        for _ in server.stdout:  # drained, so that the server never blocks on its output
            pass

    threading.Thread(target=drive, daemon=True).start()
    listening.wait(10)
    return port, server


def context(cert, key, old_only=False):
    made = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    made.load_cert_chain(cert, key)
    if old_only:
        made.set_ciphers("DEFAULT:@SECLEVEL=0")
        with warnings.catch_warnings():  # that these versions are old is the point
            warnings.simplefilter("ignore", DeprecationWarning)
            made.minimum_version = ssl.TLSVersion.TLSv1
            made.maximum_version = ssl.TLSVersion.TLSv1_1
    return made


def start_server(tls, behaviour):
    """A server on its own port: over TLS with the context tls, or plain where tls is None."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def handle(connection):
        try:
            if tls is None:
                behaviour(connection)
                return
            with tls.wrap_socket(connection, server_side=True) as stream:
                behaviour(stream)
        except (OSError, ValueError):  # a client that refuses the certificate, or goes: the next one comes
            pass

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=handle, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="morvel-tls-")
    try:
        authority, cert, key = make_test_authority(folder)
        authority_key = os.path.join(folder, "ca.key")
        stranger_folder = os.path.join(folder, "stranger")
        os.makedirs(stranger_folder)
        stranger, stranger_cert, stranger_key = make_test_authority(stranger_folder)
        other = issue(folder, "other", authority, authority_key, "DNS:other.invalid")
        expired = issue(folder, "expired", authority, authority_key, "DNS:localhost,IP:127.0.0.1", expired=True)
        common_name_only = issue(folder, "localhost", authority, authority_key, "")
        ascii_name = issue(folder, "ascii-name", authority, authority_key, "DNS:xn--bcher-kva.test")
        servers = {
            "good": start_server(context(cert, key), serve_hello),
            "stranger": start_server(context(stranger_cert, stranger_key), serve_hello),
            "other": start_server(context(*other), serve_hello),
            "expired": start_server(context(*expired), serve_hello),
            "common-name": start_server(context(*common_name_only), serve_hello),
            "plain-reset": start_server(None, reset_in_body),
            "close": start_server(context(cert, key), close_in_body),
            "abort": start_server(context(cert, key), abort_in_body),
            "old": start_server(context(cert, key, old_only=True), serve_hello),
        }
        servers["trickle"] = start_server(None, trickle_record(context(cert, key), 0.3))
        servers["ascii-name-tunnel"] = start_server(None, tunnel_to_ascii_name(context(*ascii_name)))
        servers["byte-a-record"] = start_server(context(cert, key), byte_a_record)
        key_updates, key_update_server = start_openssl_server(cert, key, "-tls1_3", [b"K\n"] * 100, 0.2)
        renegotiate, renegotiate_server = start_openssl_server(cert, key, "-tls1_2", [b"r\n", SLOW_REPLY], 0.3)
        # A plain listener that never answers the client's hello; the system accepts for it.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        ports = {name: s.getsockname()[1] for name, s in servers.items()}
        ports["silent"] = silent.getsockname()[1]
        ports["key-updates"] = key_updates
        ports["renegotiate"] = renegotiate
        with open(authority) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
                   MORVEL_TLS_SERVERS=";".join(f"{n}={p}" for n, p in ports.items()),
                   MORVEL_TLS_AUTHORITY=base64.b64encode(der).decode())
        try:
            return subprocess.run(["wine", program], env=env, timeout=300).returncode
        finally:
            key_update_server.kill()
            renegotiate_server.kill()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
