#!/usr/bin/env python3
"""qvs-master over the network: the simulator on its virtual port behind a serial device server made of
pyserial, in raw TCP and in RFC 2217 (pyserial's own server side, so the client is checked against an
implementation that is not ours). The answers must be the very bytes a master gets on the port itself.

Usage: network_line_test.py QVS-SIM QVS-MASTER
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import serial
import serial.rfc2217


class PtyLine:
    """The simulator's pseudo-terminal as pyserial's server sees it. A pseudo-terminal has no modem lines
    and takes no character format, so the lines read low and the settings the client asks for are kept
    here, where the test reads them."""

    cts = dsr = ri = cd = False
    SETTINGS = ("baudrate", "bytesize", "parity", "stopbits")

    def __init__(self, line):
        object.__setattr__(self, "_line", line)
        object.__setattr__(self, "_settings", {})
        self.reset()

    def reset(self):
        self._settings.update(baudrate=57600, bytesize=8, parity=serial.PARITY_EVEN, stopbits=1)

    def settings(self):
        return tuple(self._settings[name] for name in self.SETTINGS)

    def __getattr__(self, name):
        if name in self.SETTINGS:
            return self._settings[name]
        return getattr(self._line, name)

    def __setattr__(self, name, value):
        if name in self.SETTINGS:
            self._settings[name] = value
        else:
            setattr(self._line, name, value)


class DeviceServer:
    """Listens on the loopback address and joins each connection, one after another, to a serial port."""

    def __init__(self, line, rfc2217=False, telnet_silent=False):
        self.serial = line
        self.busy = threading.Lock()
        self.rfc2217 = rfc2217
        # A raw server that an RFC 2217 client reaches by mistake: it never confirms any setting.
        self.telnet_silent = telnet_silent
        self.settings = []  # (baudrate, bytesize, parity, stopbits) as each connection ended
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.busy:
                self._session(conn)

    def _session(self, conn):
        self.serial.reset()
        manager = None
        if self.rfc2217:
            class Out:
                def write(self, data):
                    conn.sendall(data)
            manager = serial.rfc2217.PortManager(self.serial, Out())
        done = threading.Event()

        def line_to_net():
            while not done.is_set():
                data = self.serial.read(self.serial.in_waiting or 1)
                if data:
                    try:
                        conn.sendall(b"".join(manager.escape(data)) if manager else data)
                    except OSError:
                        return

        reader = threading.Thread(target=line_to_net, daemon=True)
        reader.start()
        try:
            while True:
                data = conn.recv(1024)
                if not data:
                    break
                if self.telnet_silent:
                    continue
                self.serial.write(b"".join(manager.filter(data)) if manager else data)
        except OSError:
            pass
        done.set()
        reader.join()
        conn.close()
        self.settings.append(self.serial.settings())

    def close(self):
        self.listener.close()
        with self.busy:
            pass


def run(master, *args):
    return subprocess.run([master] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=60)


def answers(text):
    return [json.loads(line)["answer"] for line in text.splitlines() if line.strip()]


def main():
    sim_binary, master = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="qvs-network-line-")
    link = os.path.join(home, "ttyQVS")
    settings = os.path.join(home, "sim", "line.cli")
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w", newline="") as f:
        # Module type 5, and two modules so that a scan has more than one to find.
        f.write("[Comm]\r\nCOMPort=/nonexistent\r\n[Config]\r\nTipQVS=5\r\nDodaci=0\r\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DOCUMENTS_DIR=os.path.join(home, "Documents"))
    sim = subprocess.Popen([sim_binary, "--headless", "-c", settings, "--virtual-port", link, "--module", "2:5"],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    servers = []
    try:
        deadline = time.time() + 20
        while not os.path.exists(link):
            if time.time() > deadline or sim.poll() is not None:
                raise SystemExit("the simulator did not start: %s" % sim.stderr.read().decode(errors="replace"))
            time.sleep(0.1)

        # What a master reads on the port itself: every later answer must be byte for byte the same.
        requests = [["send", "--address", "1", "0x11", "0"], ["send", "--address", "1", "0x51", "7"],
                    ["send", "--address", "2", "0x11", "0"]]
        expected = []
        for request in requests:
            r = run(master, request[0], link, "--json", *request[1:])
            assert r.returncode == 0, (request, r.returncode, r.stderr)
            expected += answers(r.stdout)

        line = PtyLine(serial.Serial(link, 57600, timeout=0.05))
        raw = DeviceServer(line)
        servers.append(raw)
        for name in ("tcp:127.0.0.1:%d" % raw.port, "socket://127.0.0.1:%d" % raw.port):
            got = []
            for request in requests:
                r = run(master, request[0], name, "--json", *request[1:])
                assert r.returncode == 0, (name, request, r.returncode, r.stderr)
                got += answers(r.stdout)
            assert got == expected, (name, got, expected)
        scan = run(master, "scan", "tcp:127.0.0.1:%d" % raw.port, "--from", "1", "--to", "3")
        assert scan.returncode == 0, (scan.returncode, scan.stderr)
        found = [line.split()[0] for line in scan.stdout.splitlines()[1:]]
        assert found == ["1", "2"], scan.stdout

        # A master that only listens needs the line itself.
        r = run(master, "monitor", "tcp:127.0.0.1:%d" % raw.port)
        assert r.returncode == 2 and "serial port" in r.stderr, (r.returncode, r.stderr)
        raw.close()
        servers.remove(raw)

        rfc = DeviceServer(line, rfc2217=True)
        servers.append(rfc)
        got = []
        for request in requests:
            r = run(master, request[0], "rfc2217://127.0.0.1:%d" % rfc.port, "--json", *request[1:])
            assert r.returncode == 0, (request, r.returncode, r.stderr)
            got += answers(r.stdout)
        assert got == expected, (got, expected)
        r = run(master, "read", "rfc2217:127.0.0.1:%d" % rfc.port, "--address", "2")
        assert r.returncode == 0, (r.returncode, r.stderr)
        # The server set the line as the master was told to.
        r = run(master, "send", "rfc2217://127.0.0.1:%d" % rfc.port, "--baud", "9600", "--parity", "odd",
                "--stop-bits", "2", "--data-bits", "7", "--timeout", "100", "--retries", "0", "0x11", "0")
        rfc.close()  # waits for the last session to end
        servers.remove(rfc)
        assert rfc.settings[-1] == (9600, 7, serial.PARITY_ODD, 2), rfc.settings
        assert rfc.settings[0] == (57600, 8, serial.PARITY_EVEN, 1), rfc.settings

        # A server that is no RFC 2217 server, and one that is not there: line faults, said in words.
        silent = DeviceServer(line, rfc2217=True, telnet_silent=True)
        servers.append(silent)
        r = run(master, "send", "rfc2217://127.0.0.1:%d" % silent.port, "0x11", "0")
        assert r.returncode == 4 and "did not confirm the line settings" in r.stderr, (r.returncode, r.stderr)
        silent.close()
        servers.remove(silent)
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        closed = probe.getsockname()[1]
        probe.close()
        r = run(master, "send", "tcp:127.0.0.1:%d" % closed, "0x11", "0")
        assert r.returncode == 4 and "cannot open tcp:127.0.0.1:%d" % closed in r.stderr, (r.returncode, r.stderr)
        r = run(master, "send", "tcp:127.0.0.1", "0x11", "0")
        assert r.returncode == 4 and "HOST:PORT" in r.stderr, (r.returncode, r.stderr)
        print("network line test passed")
    finally:
        for s in servers:
            s.close()
        sim.terminate()
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
