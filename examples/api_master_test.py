#!/usr/bin/env python3
"""A master's test against the simulator, driven through the HTTP interface.

Starts the headless simulator with a virtual serial port and the API, sets a reading through the API,
polls it over the line as a master would, turns on a fault rule and watches the master's poll time out.

    python3 api_master_test.py [path/to/qvs-sim]

Without a path it runs the qvs-sim on the PATH (the installed one), else the one built beside the examples
folder (build/qvs-sim). Needs only Python's standard library and pyserial (Debian: python3-serial).
"""

import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import serial

SOH, STX, ETX, EOT = b"\x01", b"\x02", b"\x03", b"\x04"
ADDRESS = 0xA1  # module address 1 with the default mask 160
WORD_TEMP1 = 66  # device memory word of air temperature 1


def encode(data):
    return bytes(b for v in data for b in (0x30 + (v >> 4), 0x30 + (v & 0x0F)))


def request_frame(data):
    check = 0
    for v in data:
        check ^= v
    return SOH + bytes([ADDRESS]) + encode(data) + encode([check]) + EOT


def poll(port, data, timeout=1.0):
    """Sends one request; the answer's bytes without the checksum, or None when nothing came."""
    port.reset_input_buffer()
    port.write(request_frame(data))
    port.timeout = timeout
    frame = port.read_until(ETX)
    if not frame.endswith(ETX) or STX not in frame:
        return None
    pairs = frame[frame.index(STX) + 2:-1]
    values = [((pairs[i] & 0x0F) << 4) | (pairs[i + 1] & 0x0F) for i in range(0, len(pairs) - 1, 2)]
    return values[:-1]


def read_word(port, index):
    answer = poll(port, [0x51, index])
    if answer is None or len(answer) < 4:
        return None
    word = (answer[2] << 8) | answer[3]  # high byte first
    return word - 0x10000 if word >= 0x8000 else word


class Api:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d/api/v1" % port

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        headers = {} if body is None else {"Content-Type": "application/json"}
        request = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=5) as response:
                return response.status, json.loads(response.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")


def find_simulator():
    if len(sys.argv) > 1:
        return sys.argv[1]
    installed = shutil.which("qvs-sim")
    if installed:
        return installed
    built = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "qvs-sim")
    if os.access(built, os.X_OK):
        return built
    raise SystemExit("qvs-sim not found: install it, build it (make build), or give its path")


def wait_for_start(sim):
    """Reads the simulator's output until the line is open; the HTTP interface's address from its run log line."""
    address = None
    for raw in sim.stdout:
        line = raw.decode(errors="replace").rstrip("\n")
        if line.startswith("Api        : http://"):
            address = line.split("http://", 1)[1].split("/", 1)[0]
        if line.startswith("Listening on "):
            return address
    raise SystemExit("the simulator did not start: %s" % sim.stderr.read().decode(errors="replace"))


def raw_http(port, payload):
    """Sends any bytes as a request and reads whatever comes back."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(payload)
        s.shutdown(socket.SHUT_WR)
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass


def main():
    binary = find_simulator()
    home = tempfile.mkdtemp(prefix="qvs-api-example-")
    link = os.path.join(home, "ttyQVS")
    env = dict(os.environ, HOME=home)
    # Port 0: the system chooses a free port, and the run log names it, so parallel runs never collide.
    sim = subprocess.Popen([binary, "--headless", "-c", os.path.join(home, "sim.cli"), "--virtual-port", link,
                            "--api", "127.0.0.1:0"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        address = wait_for_start(sim)
        assert address, "no Api line in the run log"
        port = int(address.rsplit(":", 1)[1])
        api = Api(port)
        status, state = api.call("GET", "/status")
        assert status == 200 and state["api_address"] == address, state

        master = serial.Serial(link, 57600, timeout=1)
        before = read_word(master, WORD_TEMP1)
        assert before is not None, "no answer on the line"

        # A reading set through the API reaches the very next poll.
        status, _ = api.call("PUT", "/modules/1/values/temp/1", {"value": 87.5, "state": "active", "ready": True})
        assert status == 200, status
        _, memory = api.call("GET", "/modules/1/memory?from=%d&count=1" % WORD_TEMP1)
        after = read_word(master, WORD_TEMP1)
        assert after == memory["words"][0], (after, memory)
        assert after != before, "the reading did not change"
        _, values = api.call("GET", "/modules/1/values")
        assert any(v["panel"] == "temp" and v["index"] == 1 and v["value"] == 87.5 for v in values), values

        # The exchanges are there to read back (the line hands them over ten times a second).
        time.sleep(0.3)
        _, traffic = api.call("GET", "/traffic?limit=10000")
        assert traffic and all("seq" in e for e in traffic), traffic

        # A fault rule: the master's poll goes unanswered, and answers come back once it is off.
        status, faults = api.call("PUT", "/faults", {"enabled": True, "seed": 7, "rules": ["silent"]})
        assert status == 200, faults
        assert poll(master, [0x51, WORD_TEMP1], timeout=0.5) is None, "the silent rule let an answer through"
        _, faults = api.call("GET", "/faults")
        assert faults["counters"][0] >= 1, faults
        api.call("PUT", "/faults", {"enabled": False})
        assert read_word(master, WORD_TEMP1) == after

        # Malformed requests leave the line answering.
        rng = random.Random(1)
        paths = ["/api/v1/modules/1/values/temp/1", "/api/v1/faults", "/api/v1/modules", "/api/v1/x", "/%00"]
        for i in range(1000):
            body = bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
            if i % 2:
                method = rng.choice(["GET", "PUT", "POST", "DELETE", "PATCH"])
                head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % (method, rng.choice(paths), len(body))
                raw_http(port, head.encode() + body)
            else:
                raw_http(port, body)
        assert api.call("GET", "/status")[0] == 200
        assert read_word(master, WORD_TEMP1) == after, "the line stopped answering"
        master.close()

        # A port that cannot be bound ends a headless start with 4, another address without a token with 2.
        for extra, code in ((["--api", str(port)], 4), (["--api", "0.0.0.0:0"], 2)):
            other = subprocess.run([binary, "--headless", "-c", os.path.join(home, "other.cli")] + extra, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
            assert other.returncode == code, (extra, other.returncode, other.stderr)
        print("api example passed")
    finally:
        sim.terminate()
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
        sim.stdout.close()
        sim.stderr.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
