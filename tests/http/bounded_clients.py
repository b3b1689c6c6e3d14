#!/usr/bin/env python3
"""Idle, slow and greedy HTTP clients against the running program while a master polls its line.

    bounded_clients.py QVS_SIM

The [Api] bounds come from the settings file (short ones, so the test is quick). Throughout, every
poll on the line is answered; afterwards the program's descriptors are back to where they started,
its resident memory close to it, and its peak never near the bodies that were pushed at it.
"""

import os
import socket
import sys
import tempfile
import threading
import time
import urllib.request

import serial

import headless_sim

SOH, STX, ETX, EOT = b"\x01", b"\x02", b"\x03", b"\x04"
ADDRESS = 0xA1
MiB = 1024 * 1024


def poll_frame(data):
    check = 0
    for v in data:
        check ^= v
    enc = bytes(b for v in data + [check] for b in (0x30 + (v >> 4), 0x30 + (v & 0x0F)))
    return SOH + bytes([ADDRESS]) + enc + EOT


class Master(threading.Thread):
    """Polls word 66 back to back and counts the polls and those left unanswered."""

    def __init__(self, link):
        super().__init__(daemon=True)
        self.port = serial.Serial(link, 57600, timeout=1)
        self.polls = self.missed = 0
        self.running = True

    def run(self):
        frame = poll_frame([0x51, 66])
        while self.running:
            self.port.reset_input_buffer()
            self.port.write(frame)
            answer = self.port.read_until(ETX)
            self.polls += 1
            if not answer.endswith(ETX) or STX not in answer:
                self.missed += 1


def proc_status(pid, key):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    return s


def answer_of(s):
    """The status of what the server sends before it closes, or None when it closes without a word."""
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else None


def push(port, head, body_bytes, chunked=False):
    """Sends a head and up to body_bytes of body as fast as the server takes them; returns the answer's
    status and how much of the body went out."""
    s = connect(port)
    s.sendall(head)
    block = b"x" * MiB
    if chunked:
        block = (b"%x\r\n" % len(block)) + block + b"\r\n"
    sent = 0
    try:
        while sent < body_bytes:
            s.sendall(block)
            sent += MiB
    except (BrokenPipeError, ConnectionResetError):
        pass
    status = answer_of(s)
    s.close()
    return status, sent


def check(condition, text):
    if not condition:
        raise SystemExit("FAIL: " + text)


def main():
    binary = sys.argv[1]
    home = tempfile.mkdtemp(prefix="qvs-http-bounds-")
    link = os.path.join(home, "ttyQVS")
    port = headless_sim.free_port()
    settings = os.path.join(home, "sim.cli")
    with open(settings, "w") as f:
        f.write("[Api]\r\nListen=%d\r\nHeaderTimeout=1\r\nBodyTimeout=1\r\nIdleTimeout=0.5\r\n" % port)
    sim = headless_sim.start(binary, ["-c", settings, "--virtual-port", link], home)
    status_url = "http://127.0.0.1:%d/api/v1/status" % port
    master = None
    try:
        headless_sim.wait_until_serving(sim, port, link, 30)
        master = Master(link)
        master.start()
        time.sleep(0.5)
        fds, rss, peak = descriptors(sim.pid), proc_status(sim.pid, "VmRSS"), proc_status(sim.pid, "VmHWM")

        # 200 clients that send nothing: 64 are held, the rest refused at once, and all closed in time.
        t0 = time.time()
        idle = [connect(port) for _ in range(200)]
        time.sleep(0.3)
        # Those past the 64th are refused at once: their answer is there well before any time runs out.
        refused = 0
        for s in idle:
            try:
                refused += s.recv(16, socket.MSG_DONTWAIT).startswith(b"HTTP/1.1 503")
            except BlockingIOError:
                pass
        check(refused == 136, "%d of 136 clients over the limit refused at once" % refused)
        for s in idle:
            s.settimeout(10)
            check(answer_of(s) in (None, 503), "an idle client got an answer")
            s.close()
        check(time.time() - t0 < 8, "idle clients held for %.1f s" % (time.time() - t0))

        # A head sent a byte at a time, and a body that stops short: 408 once their time is up.
        slow = connect(port)
        slow.settimeout(0.2)
        head = b"GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X-Slow: " + b"a" * 100
        got = None
        for byte in head:
            try:
                slow.send(bytes([byte]))
            except OSError:
                break
            try:
                got = slow.recv(100)
                break
            except socket.timeout:
                pass
        check(got is not None and got.startswith(b"HTTP/1.1 408"), "a head sent slowly was not ended: %r" % got)
        slow.close()
        stalled = connect(port)
        stalled.sendall(b"PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{")
        check(answer_of(stalled) == 408, "a stalled body was not ended")
        stalled.close()

        # Greedy bodies are refused without being read into memory.
        status, sent = push(port, b"PUT /api/v1/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (256 * MiB),
                            256 * MiB)
        check(status == 413, "a declared 256 MiB body: %s" % status)
        status, sent = push(port, b"PUT /api/v1/modules/1/values.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                            64 * MiB, chunked=True)
        check(status == 413, "a chunked 64 MiB body: %s" % status)

        check(urllib.request.urlopen(status_url, timeout=5).status == 200, "the API does not answer afterwards")
        deadline = time.time() + 10
        while descriptors(sim.pid) > fds and time.time() < deadline:
            time.sleep(0.1)
        after_fds, after_rss, after_peak = descriptors(sim.pid), proc_status(sim.pid, "VmRSS"), proc_status(
            sim.pid, "VmHWM")
        master.running = False
        master.join()
        print("descriptors %d -> %d, RSS %.1f -> %.1f MB, peak %.1f -> %.1f MB, %d polls, %d missed" % (
            fds, after_fds, rss / MiB, after_rss / MiB, peak / MiB, after_peak / MiB, master.polls, master.missed))
        check(after_fds <= fds, "descriptors not given back: %d, started with %d" % (after_fds, fds))
        check(after_rss < rss + 16 * MiB, "RSS grew by %.1f MB" % ((after_rss - rss) / MiB))
        check(after_peak < peak + 32 * MiB, "peak RSS grew by %.1f MB" % ((after_peak - peak) / MiB))
        check(master.polls > 0 and master.missed == 0, "%d of %d polls unanswered" % (master.missed, master.polls))
        print("bounded clients passed")
    finally:
        if master:
            master.running = False
        headless_sim.stop(sim)


if __name__ == "__main__":
    main()
