"""A relay on a free 127.0.0.1 port in front of one server, that forwards the bytes of each connection both
ways as they come, and can break connections part-way and slow them down: the link that a download must
get past. Used by the end-to-end tests of resuming and by their benchmark:

    with LoopbackRelay(nginx.port, cuts=[2 << 20, 3 << 20], cut_by="reset") as relay:
        ... relay.port ...
    relay.connections()  # what each connection forwarded, in the order they were accepted

Connection i is cut once the server has sent it cuts[i] bytes (the headers, or the TLS records, included);
connections beyond the list are not cut. A cut is a reset (SO_LINGER 0, so the client gets an RST) or a
plain close (FIN) of the client's side, and the server's side is closed with it. A reset drops whatever
the client has not read yet; settle, when given, is how long the relay waits before a cut, so that the
client (a proxy too) has read what was passed on. rate, when given, is the most bytes per second the
server's bytes go to the client on each connection.
"""

import selectors
import socket
import struct
import threading
import time

_CHUNK = 1 << 20
# Small enough that a throttled connection goes at an even pace rather than in bursts.
_THROTTLED_CHUNK = 64 << 10
_HEAD_END = b"\r\n\r\n"


class Forwarded:
    """What one connection forwarded: the server's bytes sent on to the client, where the first head in
    them ended (for plain http; None when there was none), and whether the relay cut it."""

    def __init__(self):
        self.down = 0
        self.head_end = None
        self.cut = False
        self._seen = b""

    def saw(self, data):
        if self.head_end is None and len(self._seen) < 65536:
            at = (self._seen + data[:65536]).find(_HEAD_END)
            if at >= 0:
                self.head_end = at + len(_HEAD_END)
            else:
                self._seen += bytes(data[:65536])
        self.down += len(data)

    @property
    def body(self):
        """The bytes after the first head, for plain http."""
        return self.down - self.head_end if self.head_end is not None else 0


class LoopbackRelay:
    def __init__(self, upstream_port, cuts=(), cut_by="reset", rate=None, settle=0.0):
        if cut_by not in ("reset", "close"):
            raise ValueError(f"cut_by is reset or close, not {cut_by!r}")
        self.upstream_port = upstream_port
        self.cuts = list(cuts)
        self.cut_by = cut_by
        self.rate = rate
        self.settle = settle
        self.port = None
        self._listener = None
        self._threads = []
        self._forwarded = []
        self._lock = threading.Lock()
        self._stopping = False

    def start(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        accepting = threading.Thread(target=self._accept, daemon=True)
        accepting.start()
        self._threads.append(accepting)
        return self.port

    def stop(self):
        self._stopping = True
        if self._listener is not None:
            # shutdown wakes the accepting thread, which close alone would not.
            try:
                self._listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._listener.close()
            self._listener = None
        for thread in self._threads:
            thread.join(timeout=10)

    def connections(self):
        with self._lock:
            return list(self._forwarded)

    def _accept(self):
        while not self._stopping:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                index = len(self._forwarded)
                forwarded = Forwarded()
                self._forwarded.append(forwarded)
            cut = self.cuts[index] if index < len(self.cuts) else None
            thread = threading.Thread(target=self._relay, args=(client, cut, forwarded), daemon=True)
            thread.start()
            self._threads.append(thread)

    def _relay(self, client, cut, forwarded):
        try:
            server = socket.create_connection(("127.0.0.1", self.upstream_port))
        except OSError:
            self._cut(client)  # as the server would: nothing listens
            return
        try:
            self._pump(client, server, cut, forwarded)
        except OSError:
            pass  # either side went away: whatever is left of the other goes with it below
        finally:
            server.close()
            client.close()

    def _pump(self, client, server, cut, forwarded):
        selector = selectors.DefaultSelector()
        selector.register(client, selectors.EVENT_READ)
        selector.register(server, selectors.EVENT_READ)
        buffer = bytearray(_THROTTLED_CHUNK if self.rate else _CHUNK)
        view = memoryview(buffer)
        began = time.monotonic()
        open_sides = 2
        while open_sides and not self._stopping:
            for key, _ in selector.select(timeout=0.5):
                if key.fileobj is client:
                    count = client.recv_into(buffer)
                    if count:
                        server.sendall(view[:count])
                        continue
                    server.shutdown(socket.SHUT_WR)
                    selector.unregister(client)
                    open_sides -= 1
                    continue
                want = len(buffer) if cut is None else min(len(buffer), cut - forwarded.down)
                count = server.recv_into(buffer, want)
                if not count:
                    client.shutdown(socket.SHUT_WR)
                    selector.unregister(server)
                    open_sides -= 1
                    continue
                client.sendall(view[:count])
                forwarded.saw(view[:count])
                if cut is not None and forwarded.down >= cut:
                    forwarded.cut = True
                    time.sleep(self.settle)
                    self._cut(client)
                    return
                if self.rate:
                    ahead = began + forwarded.down / self.rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
        selector.close()

    def _cut(self, client):
        if self.cut_by == "reset":
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        client.close()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
