#!/usr/bin/env python3
"""Turnaround over the network lines beside what users do today: the same master (a TCP client) polls
the headless simulator on tcp:, on rfc2217:, and on a pseudo-terminal reached through a socat TCP
bridge, one after the other in one run; p50 and p99 in microseconds, and the ratios to the bridge.

    bench/network_line.py <qvs-sim> [polls]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ADDRESS = 0xA1


def request(data):
    check = 0
    for v in data:
        check ^= v
    pairs = bytes(b for v in list(data) + [check] for b in (0x30 + (v >> 4), 0x30 + (v & 0x0F)))
    return b"\x01" + bytes([ADDRESS]) + pairs + b"\x04"


REQUEST = request([0x51, 66])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(sim, args, home):
    out = open(os.path.join(home, "stdout.txt"), "wb")
    process = subprocess.Popen([sim, "--headless"] + args, env=dict(os.environ, HOME=home), stdout=out,
                               stderr=subprocess.STDOUT)
    deadline = time.time() + 20
    while time.time() < deadline:
        with open(os.path.join(home, "stdout.txt"), "rb") as f:
            if b"Listening on " in f.read():
                return process
        time.sleep(0.05)
    raise SystemExit("the simulator did not start")


def connect(port, seconds=10):
    deadline = time.time() + seconds
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)


def poll(sock, polls):
    times = []
    for i in range(polls + polls // 10):
        start = time.perf_counter_ns()
        sock.sendall(REQUEST)
        got = b""
        while not got.endswith(b"\x03"):
            chunk = sock.recv(256)
            if not chunk:
                raise SystemExit("the line closed")
            got += chunk
        if i >= polls // 10:  # the first tenth warms up
            times.append((time.perf_counter_ns() - start) / 1000)
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))]


def main():
    sim = sys.argv[1]
    polls = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    rows = []
    for name in ("tcp", "rfc2217", "socat bridge to pty"):
        home = tempfile.mkdtemp(prefix="qvs-bench-net-")
        port = free_port()
        bridge = None
        if name == "socat bridge to pty":
            link = os.path.join(home, "master")
            process = start(sim, ["--virtual-port", link], home)
            bridge = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,nodelay" % port,
                                       "FILE:%s,raw,echo=0" % link])
        else:
            process = start(sim, ["--port", "%s:%d" % (name, port)], home)
        try:
            sock = connect(port)
            rows.append((name,) + poll(sock, polls))
            sock.close()
        finally:
            for p in (bridge, process):
                if p:
                    p.terminate()
                    p.wait(timeout=10)
            shutil.rmtree(home, ignore_errors=True)
    bridge_p50, bridge_p99 = rows[-1][1], rows[-1][2]
    print("  %-22s %10s %10s %9s %9s" % ("line", "p50 us", "p99 us", "p50/bridge", "p99/bridge"))
    for name, p50, p99 in rows:
        print("  %-22s %10.0f %10.0f %9.2f %9.2f" % (name, p50, p99, p50 / bridge_p50, p99 / bridge_p99))


if __name__ == "__main__":
    main()
