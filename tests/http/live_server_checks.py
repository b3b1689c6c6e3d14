#!/usr/bin/env python3
"""What the running program's HTTP interface promises beyond single answers.

    live_server_checks.py QVS_SIM

- POST /connect answers only once the virtual port's link is there, every time.
- A web page of another site gets nowhere: the request a form or a rebound name sends is refused and
  changes nothing.
- An IPv4 address written as IPv6 is listened on; a token of blanks ends the start with a reason.
"""

import http.client
import json
import os
import subprocess
import sys
import tempfile

import headless_sim


def call(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request(method, "/api/v1" + path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data


def check(condition, text):
    if not condition:
        raise SystemExit("FAIL: " + text)


def connect_waits_for_the_port(binary, home):
    link = os.path.join(home, "ttyQVS")
    port = headless_sim.free_port()
    sim = headless_sim.start(binary, ["--virtual-port", link, "--api", str(port)], home)
    try:
        headless_sim.wait_until_serving(sim, port, link, 30)
        for attempt in range(20):
            status, data = call(port, "POST", "/disconnect")
            check(status == 200, "disconnect: %d %r" % (status, data))
            check(not os.path.lexists(link), "the link outlived the disconnect (try %d)" % attempt)
            status, data = call(port, "POST", "/connect")
            check(status == 200 and json.loads(data) == {"ok": True}, "connect: %d %r" % (status, data))
            check(os.path.exists(link), "connect answered before the port existed (try %d)" % (attempt + 1))
        # Once more while connected: the port is opened again, and is there when the answer comes.
        status, _ = call(port, "POST", "/connect")
        check(status == 200 and os.path.exists(link), "a connect on an open line left no port")

        # What a page of another site sends: a form post, and a name rebound to the loopback address.
        hostile = [
            ("POST", "/modules", b'{"address":2,"type":6,"addon":0}',
             {"Content-Type": "text/plain", "Origin": "http://evil.example", "Host": "evil.example:%d" % port}),
            ("POST", "/modules", b'{"address":2,"type":6,"addon":0}',
             {"Content-Type": "application/json", "Origin": "http://evil.example"}),
            ("POST", "/disconnect", b"", {"Content-Type": "application/x-www-form-urlencoded"}),
            ("GET", "/status", None, {"Host": "evil.example:%d" % port}),
        ]
        for method, path, body, headers in hostile:
            status, data = call(port, method, path, body, headers)
            check(status in (403, 415), "%s %s with %r: %d %r" % (method, path, headers, status, data))
        status, data = call(port, "GET", "/modules")
        check(len(json.loads(data)) == 1, "a refused request added a module: %r" % data)
        check(os.path.exists(link), "a refused request disconnected the line")
        # The same change from the server's own page passes.
        status, data = call(port, "POST", "/modules", b'{"address":2,"type":6,"addon":0}',
                            {"Content-Type": "application/json", "Origin": "http://127.0.0.1:%d" % port})
        check(status == 201, "a same-origin change: %d %r" % (status, data))
    finally:
        headless_sim.stop(sim)


def listen_forms_and_tokens(binary, home):
    port = headless_sim.free_port()
    link = os.path.join(home, "ttyMapped")
    sim = headless_sim.start(binary, ["--virtual-port", link, "--api", "[::ffff:127.0.0.1]:%d" % port], home)
    try:
        headless_sim.wait_until_serving(sim, port, link, 30)
    finally:
        headless_sim.stop(sim)
    for token in ("   ", " s3cret"):
        run = subprocess.run([binary, "--headless", "--api", str(headless_sim.free_port()), "--api-token", token],
                             env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             timeout=30)
        check(run.returncode == 2, "token %r: exit %d" % (token, run.returncode))
        check(b"token" in run.stderr, "token %r: %r" % (token, run.stderr))


def main():
    binary = sys.argv[1]
    home = tempfile.mkdtemp(prefix="qvs-http-live-")
    connect_waits_for_the_port(binary, home)
    listen_forms_and_tokens(binary, home)
    print("live server checks passed")


if __name__ == "__main__":
    main()
