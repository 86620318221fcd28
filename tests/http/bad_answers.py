"""The bad answers an HTTP server can give a client, written once for every loopback
server that gives them on purpose: the stand-in web application's modes
(tools/standin/server.py), the HTTP clients' hostile server (hostile_server.py) and the
soak's plan (soak/hostile_cycle_server.py). Python 3 standard library only.

Each answer writes raw bytes on the accepted socket, so that it can break HTTP where a
server library would not let it, and ends the connection. Every wait and every
endless body is bounded by the connection's hold time and ends early when the server
stops, so no client that never hangs up keeps a server thread for good.

    connection = Connection(sock, hold_seconds=5, stopping=threading.Event())
    cut_off(connection, record, sent=len(record) // 2)
"""

import socket
import struct
import time

JSON = (("Content-Type", "application/json"),)
NO_BODY_STATUSES = (204, 304)


class Connection:
    """One accepted connection: its socket, how long any answer may hold it, and the
    server's stop event (None: the server never stops an answer early)."""

    def __init__(self, sock, hold_seconds, stopping=None):
        self.sock = sock
        self.deadline = time.monotonic() + hold_seconds
        self.stopping = stopping

    def over(self):
        """Whether the answer must end now: its time is up or the server is stopping."""
        return time.monotonic() >= self.deadline or (self.stopping is not None and self.stopping.is_set())

    def write(self, data):
        """Sends data; False once the client has gone."""
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def pause(self, seconds):
        """Waits; False when the answer must end instead."""
        seconds = min(seconds, max(0.0, self.deadline - time.monotonic()))
        if self.stopping is not None:
            return not self.stopping.wait(seconds) and not self.over()
        time.sleep(seconds)
        return not self.over()


def head(status, headers=(), length=None, reason="Answer"):
    """A response head that ends the connection after its body; a length unless None."""
    lines = ["HTTP/1.1 %d %s" % (status, reason), "Connection: close"]
    lines += ["%s: %s" % (name, value) for name, value in headers]
    if length is not None:
        lines.append("Content-Length: %d" % length)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def status(connection, code, body, headers=JSON):
    """That status with the body, none for the statuses that never have one."""
    if code in NO_BODY_STATUSES:
        connection.write(head(code, headers))
    else:
        connection.write(head(code, headers, len(body)) + body)


def redirect(connection, location):
    connection.write(head(302, (("Location", location),), 0))


def cut_off(connection, body, sent, headers=JSON):
    """Promises the whole body but ends the connection after `sent` bytes of it."""
    connection.write(head(200, headers, len(body)) + body[:sent])


def reset(connection):
    """Ends the connection with a reset (a zero linger time) instead of an orderly close."""
    try:
        connection.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.sock.close()
    except OSError:
        pass


def reset_in_body(connection, part, length, pause=0.0, headers=JSON):
    """Promises `length` bytes, sends `part`, then resets the connection."""
    connection.write(head(200, headers, length) + part)
    if pause:
        connection.pause(pause)
    reset(connection)


def silent(connection):
    """Reads what the client sends and answers nothing, until it hangs up."""
    connection.sock.settimeout(0.1)
    while not connection.over():
        try:
            if not connection.sock.recv(4096):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def trickle(connection, body, seconds_per_byte, announce_length=True, headers=JSON):
    """A whole answer, one byte at a time: good, were it not too slow to arrive."""
    if not connection.write(head(200, headers, len(body) if announce_length else None)):
        return
    for index in range(len(body)):
        if not connection.write(body[index:index + 1]) or not connection.pause(seconds_per_byte):
            return


def endless(connection, first, filler, pause=0.0, headers=JSON):
    """200 without a length: `first`, then `filler` over and over until the hold time."""
    if not connection.write(head(200, headers) + first):
        return
    while not connection.over():
        if not connection.write(filler):
            return
        if pause and not connection.pause(pause):
            return


def huge(connection, first, filler, size, tail, headers=JSON):
    """An honest length of first + size bytes of filler + tail, all of it sent."""
    if not connection.write(head(200, headers, len(first) + size + len(tail)) + first):
        return
    chunk = filler * max(1, 65536 // len(filler))
    left = size
    while left > 0:
        if connection.over() or not connection.write(chunk[:left]):
            return
        left -= min(left, len(chunk))
    connection.write(tail)


def slow_headers(connection, interval):
    """A status line, then one header line after another, and never the end of the head."""
    if not connection.write(b"HTTP/1.1 200 OK\r\n"):
        return
    while not connection.over() and connection.write(b"X-Slow: yes\r\n"):
        if not connection.pause(interval):
            return


def garbage_status_line(connection, body):
    connection.write(b"HELLO THERE\r\n\r\n" + body)


def no_status_line(connection, body):
    """The body alone, as if it were the answer's head."""
    connection.write(body)


def bad_chunking(connection, body):
    """A chunked body whose first chunk size is no number."""
    connection.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + body)
