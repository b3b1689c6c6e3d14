#!/usr/bin/env python3
"""The line over the network, driven from outside as masters reach a serial device server: raw TCP
with socket and socat, RFC 2217 with pyserial's own client, answers compared byte for byte with the
same requests on a pseudo-terminal.

Run as: network_line_test.py <qvs-sim>
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import serial

SIM = None
ADDRESS = 0xA1  # module 1 with the default mask 160
ETX = b"\x03"


def encode(data):
    return bytes(b for v in data for b in (0x30 + (v >> 4), 0x30 + (v & 0x0F)))


def request(data):
    check = 0
    for v in data:
        check ^= v
    return b"\x01" + bytes([ADDRESS]) + encode(data) + encode([check]) + b"\x04"


# Requests whose answers do not move with time: identification, a status word, a word of device memory.
REQUESTS = [request([0x11, 0x00]), request([0x01, 0x00]), request([0x51, 66])]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    """The headless simulator in a fresh home, its standard output kept in a file."""

    def __init__(self, args):
        self.home = tempfile.mkdtemp(prefix="qvs-netline-")
        self.out_path = os.path.join(self.home, "stdout.txt")
        self.out = open(self.out_path, "wb")
        self.process = subprocess.Popen([SIM, "--headless"] + args, env=dict(os.environ, HOME=self.home),
                                        stdout=self.out, stderr=subprocess.STDOUT)
        self.wait_for("Listening on ")

    def text(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def wait_for(self, words, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if words in self.text():
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("%r never came; output:\n%s" % (words, self.text()))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.out.close()
        shutil.rmtree(self.home, ignore_errors=True)


def answer_from(stream_read, stream_write, frame, seconds=3.0):
    """Writes one request and reads up to the answer's end character; b"" when none came."""
    stream_write(frame)
    got = b""
    deadline = time.time() + seconds
    while not got.endswith(ETX) and time.time() < deadline:
        got += stream_read()
    return got


def tcp_answer(sock, frame, seconds=3.0):
    sock.settimeout(0.2)

    def read():
        try:
            return sock.recv(256)
        except socket.timeout:
            return b""
    return answer_from(read, sock.sendall, frame, seconds)


def closed_by_peer(sock, seconds=3.0):
    sock.settimeout(seconds)
    try:
        return sock.recv(16) == b""
    except (ConnectionResetError, socket.timeout):
        return False


class NetworkLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The answers a master gets on a pseudo-terminal: the network lines must give the same bytes.
        link = os.path.join(tempfile.mkdtemp(prefix="qvs-netline-pty-"), "master")
        sim = Sim(["--virtual-port", link])
        try:
            with serial.Serial(link, 57600, parity="E", timeout=0.2) as port:
                cls.expected = [answer_from(lambda: port.read(256), port.write, r) for r in REQUESTS]
        finally:
            sim.stop()
            shutil.rmtree(os.path.dirname(link), ignore_errors=True)
        for answer in cls.expected:
            assert answer.startswith(b"\x02") and answer.endswith(ETX), cls.expected

    def test_raw_tcp_one_master_at_a_time_and_reconnect(self):
        port = free_port()
        sim = Sim(["--port", "tcp:%d" % port])
        try:
            first = socket.create_connection(("127.0.0.1", port))
            self.assertEqual([tcp_answer(first, r) for r in REQUESTS], self.expected)
            sim.wait_for("je povezan")

            second = socket.create_connection(("127.0.0.1", port))
            self.assertTrue(closed_by_peer(second), "a second master is refused")
            sim.wait_for("je odbijen: drugi master je već povezan")
            second.close()
            self.assertEqual(tcp_answer(first, REQUESTS[0]), self.expected[0], "the first keeps the line")

            # Gone in the middle of a request: the next master gets whole answers.
            first.sendall(REQUESTS[0][:4])
            first.close()
            third = socket.create_connection(("127.0.0.1", port))
            self.assertEqual(tcp_answer(third, REQUESTS[1]), self.expected[1])
            third.close()

            # socat, as users bridge a line today.
            out = subprocess.run(["socat", "-t", "2", "-", "TCP:127.0.0.1:%d" % port], input=REQUESTS[0],
                                 capture_output=True, timeout=20).stdout
            self.assertEqual(out, self.expected[0])
        finally:
            sim.stop()

    def test_master_outside_line_allow_is_refused(self):
        port = free_port()
        sim = Sim(["--port", "tcp:%d" % port, "--line-allow", "192.0.2.0/24"])
        try:
            master = socket.create_connection(("127.0.0.1", port))
            self.assertTrue(closed_by_peer(master))
            master.close()
            sim.wait_for("je odbijen: njegova adresa nije među dozvoljenim")
        finally:
            sim.stop()

    def test_any_address_warns_at_start(self):
        port = free_port()
        sim = Sim(["--port", "tcp:0.0.0.0:%d" % port])
        try:
            self.assertIn("dostupna celoj mreži", sim.text())
        finally:
            sim.stop()

    def test_rfc2217_answers_as_a_pseudo_terminal_and_a_mismatch_gets_none(self):
        port = free_port()
        api = free_port()
        sim = Sim(["--port", "rfc2217:%d" % port, "--api", str(api)])
        try:
            url = "rfc2217://127.0.0.1:%d" % port
            master = serial.serial_for_url(url, baudrate=57600, parity="E", timeout=0.2)
            got = [answer_from(lambda: master.read(256), master.write, r) for r in REQUESTS]
            master.close()
            self.assertEqual(got, self.expected)

            master = serial.serial_for_url(url, baudrate=57600, parity="N", timeout=0.2)
            self.assertEqual(answer_from(lambda: master.read(256), master.write, REQUESTS[0], 1.5), b"")
            self.assertEqual(answer_from(lambda: master.read(256), master.write, REQUESTS[0], 1.0), b"")
            sim.wait_for("radi sa 57600 8N1, a linija je podešena na 57600 8E1")
            self.assertEqual(sim.text().count("a linija je podešena na"), 1, "said once")
            with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/status" % api, timeout=5) as answer:
                self.assertIn("57600 8N1", answer.read().decode())
            master.close()
        finally:
            sim.stop()


if __name__ == "__main__":
    SIM = sys.argv.pop(1)
    unittest.main()
