#!/usr/bin/env python3
"""A master on the Linux side of a pseudo-terminal that wine maps as a COM port: the Windows build of
the line code answers under wine, and every answer is checked byte for byte, plain and redirect."""

import os
import pty
import select
import subprocess
import sys
import time
import tty

A, RA, MARKER = 0xA1, 0x41, 0xFF
SOH, STX, ETX, EOT = 0x01, 0x02, 0x03, 0x04
PORT = "COM7"


def enc(data):
    return bytes(x for b in data for x in (0x30 + (b >> 4), 0x30 + (b & 0x0F)))


def xor(data):
    c = 0
    for b in data:
        c ^= b
    return c


def request(packet, redirect):
    body = enc(packet) + enc([xor(packet)])
    if redirect:
        return bytes([SOH, RA]) + enc([MARKER, A]) + body + enc([A ^ 0xFF]) + bytes([EOT])
    return bytes([SOH, A]) + body + bytes([EOT])


def answer(packet, redirect):
    body = enc(packet) + enc([xor(packet)])
    if redirect:
        return bytes([SOH, RA]) + enc([MARKER, A]) + body + enc([A ^ 0xFF]) + bytes([EOT])
    return bytes([STX, A]) + body + bytes([ETX])


def read_frame(fd, end, timeout):
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if ready:
            got += os.read(fd, 512)
            if got.endswith(bytes([end])):
                break
    return got


def com_port_on_pty(port):
    """A raw pseudo-terminal whose slave wine opens as the COM port named port: (master, slave, link),
    for release_com_port at the end."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", port.lower())
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    return master, slave, link


def release_com_port(master, slave, link):
    os.unlink(link)
    os.close(master)
    os.close(slave)


def wait_for_line(stream, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if ready:
            return stream.readline().decode(errors="replace").strip()
    return ""


def run_mode(answerer, mode):
    master, slave, link = com_port_on_pty(PORT)
    proc = subprocess.Popen(["wine", answerer, PORT, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    failures = []
    try:
        ready = wait_for_line(proc.stdout, 90)
        if not ready.startswith("ready"):
            return [f"{mode}: the port never opened ({ready!r})"]
        print(f"{mode}: {ready}")
        if ready != "ready rts=off":
            failures.append(f"{mode}: expected the RTS fallback that a pseudo-terminal needs, got {ready!r}")
        redirect = mode == "redirect"
        end = EOT if redirect else ETX
        exchanges = [
            ("write_is_echoed", [0x52, 120, 0x12, 0x34], [0x52, 120, 0x12, 0x34]),
            ("read_gives_the_written_word", [0x51, 120], [0x51, 120, 0x12, 0x34]),
            ("second_write", [0x52, 121, 0xAB, 0xCD], [0x52, 121, 0xAB, 0xCD]),
            ("read_after_second_write", [0x51, 121], [0x51, 121, 0xAB, 0xCD]),
        ]
        for name, req, ans in exchanges:
            os.write(master, request(req, redirect))
            got = read_frame(master, end, 10)
            want = answer(ans, redirect)
            status = "ok" if got == want else "FAILED"
            print(f"{mode}: {name}: {status}")
            if got != want:
                failures.append(f"{mode}: {name}: got {got.hex(' ')}, want {want.hex(' ')}")
    finally:
        proc.stdin.close()
        try:
            if proc.wait(timeout=60) != 0:
                failures.append(f"{mode}: the answerer ended with {proc.returncode}")
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            failures.append(f"{mode}: the answerer did not end")
        release_com_port(master, slave, link)
    return failures


def main():
    if len(sys.argv) != 2 or "WINEPREFIX" not in os.environ:
        print("usage: WINEPREFIX=... wine_line_test.py line_answerer.exe", file=sys.stderr)
        return 2
    failures = run_mode(sys.argv[1], "plain") + run_mode(sys.argv[1], "redirect")
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
