"""The headless simulator for the HTTP tests: a free port, the start, the wait until it serves, the stop."""

import os
import socket
import subprocess
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(binary, args, home, env=None):
    """The simulator started headless with HOME at home; its standard error is kept for a failed start."""
    return subprocess.Popen([binary, "--headless"] + args, env=dict(os.environ, HOME=home, **(env or {})),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_until_serving(sim, port, link, seconds, token=None):
    """Until GET /status answers 200 and the virtual port's link is there; ends the test with the
    simulator's standard error when it exits first or the time runs out."""
    headers = {"Authorization": "Bearer " + token} if token else {}
    request = urllib.request.Request("http://127.0.0.1:%d/api/v1/status" % port, headers=headers)
    deadline = time.time() + seconds
    while True:
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                if answer.status == 200 and os.path.exists(link):
                    return
        except OSError:
            pass
        if time.time() > deadline or sim.poll() is not None:
            raise SystemExit("the simulator did not start: %s" % sim.stderr.read().decode(errors="replace"))
        time.sleep(0.1)


def stop(sim):
    sim.terminate()
    try:
        sim.wait(timeout=10)
    except subprocess.TimeoutExpired:
        sim.kill()
