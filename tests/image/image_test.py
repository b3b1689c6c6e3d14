#!/usr/bin/env python3
"""The container image as a lab runs it: both ports published on 127.0.0.1, the line polled from the host
with qvs-master over TCP, a value changed through the HTTP interface, the container stopped, and the
settings it saved found on its volume; then a second container on the same volume starts from them.

Usage: image_test.py IMAGE QVS-MASTER (podman must find its settings through CONTAINERS_CONF)
"""

import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

WORD_TEMP1 = 66  # device memory word of air temperature 1
UID = 10001      # the image's user


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def podman(*args, check=True, timeout=120):
    r = subprocess.run(["podman"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=timeout)
    if check and r.returncode != 0:
        raise SystemExit("podman %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
    return r


def api(port, token, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request("http://127.0.0.1:%d/api/v1%s" % (port, path), data=data, method=method)
    if token is not None:
        request.add_header("Authorization", "Bearer " + token)
    if data is not None:
        request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.status, json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, None


def master(binary, *args):
    return subprocess.run([binary] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=60)


def master_word(binary, line_port, word):
    r = master(binary, "send", "tcp:127.0.0.1:%d" % line_port, "--json", "--timeout", "1s", "0x51", str(word))
    assert r.returncode == 0, (r.returncode, r.stdout, r.stderr)
    answer = bytes.fromhex(json.loads(r.stdout)["answer"].replace(" ", ""))
    return answer


def word_value(answer):
    # STX, address, then each byte as two characters of a nibble above 0x30: command, word, value (two bytes).
    value = 0
    for character in answer[6:10]:
        value = value << 4 | (character - 0x30)
    return value


class Container:
    def __init__(self, image, name, volume, env, mounts=()):
        self.name = name
        self.line_port = free_port()
        self.api_port = free_port()
        args = ["run", "-d", "--name", name, "-p", "127.0.0.1:%d:4001" % self.line_port,
                "-p", "127.0.0.1:%d:8080" % self.api_port, "-v", "%s:/var/lib/qvs-sim" % volume]
        for key, value in env.items():
            args += ["-e", "%s=%s" % (key, value)]
        for source, target in mounts:
            args += ["-v", "%s:%s:ro" % (source, target)]
        podman(*(args + [image]))

    def wait_ready(self, token):
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                status, body = api(self.api_port, token, "GET", "/status")
                if status == 200 and body.get("connected") is not None:
                    return body
            except OSError:
                pass
            state = podman("inspect", "--format", "{{.State.Status}}", self.name).stdout.strip()
            if state not in ("running", "created", "configured"):
                break
            time.sleep(0.3)
        raise SystemExit("the container did not come up:\n" + podman("logs", self.name, check=False).stderr +
                         podman("logs", self.name, check=False).stdout)

    def stop(self):
        podman("stop", "-t", "30", self.name)
        return int(podman("inspect", "--format", "{{.State.ExitCode}}", self.name).stdout.strip())

    def remove(self):
        podman("rm", "-f", self.name, check=False)


def main():
    image, master_binary = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="qvs-image-test-")
    volume = os.path.join(work, "state")
    os.mkdir(volume)
    os.chown(volume, UID, UID)
    token = secrets.token_hex(16)
    token_file = os.path.join(work, "token")
    with open(token_file, "w") as f:
        f.write(token + "\n")
    os.chmod(token_file, 0o644)
    tag = "qvs-image-test-%d" % os.getpid()
    containers = []
    try:
        # The token from a file, as a secret is mounted.
        first = Container(image, tag + "-a", volume, {"QVS_API_TOKEN_FILE": "/run/secrets/qvs_api_token"},
                          [(token_file, "/run/secrets/qvs_api_token")])
        containers.append(first)
        status = first.wait_ready(token)
        assert "tcp:0.0.0.0:4001" in json.dumps(status), status
        assert api(first.api_port, None, "GET", "/status")[0] == 401, "the API answered without the token"
        assert podman("healthcheck", "run", first.name, check=False).returncode == 0, "the health check failed"

        scan = master(master_binary, "scan", "tcp:127.0.0.1:%d" % first.line_port, "--to", "3")
        assert scan.returncode == 0, (scan.returncode, scan.stdout, scan.stderr)
        assert [line.split()[0] for line in scan.stdout.splitlines()[1:]] == ["1"], scan.stdout

        before = master_word(master_binary, first.line_port, WORD_TEMP1)
        status, _ = api(first.api_port, token, "PUT", "/modules/1/values/temp/1",
                        {"value": 71.5, "state": "active", "ready": True})
        assert status == 200, status
        _, memory = api(first.api_port, token, "GET", "/modules/1/memory?from=%d&count=1" % WORD_TEMP1)
        after = master_word(master_binary, first.line_port, WORD_TEMP1)
        assert after != before, "the value set through the API did not reach the line"
        assert word_value(after) == memory["words"][0], (after.hex(), memory)

        # An orderly stop saves the settings and writes the run log on the volume.
        assert first.stop() == 0, podman("logs", first.name, check=False).stderr
        with open(os.path.join(volume, "line.cli"), encoding="utf-8", errors="replace") as f:
            saved = f.read()
        assert "Temp1=715" in saved, saved
        logs = os.listdir(os.path.join(volume, "Log"))
        assert any(name.endswith(".log") for name in logs), logs

        # The token from the environment; the same volume: the value is back.
        second = Container(image, tag + "-b", volume, {"QVS_API_TOKEN": token})
        containers.append(second)
        second.wait_ready(token)
        _, values = api(second.api_port, token, "GET", "/modules/1/values")
        assert any(v["panel"] == "temp" and v["index"] == 1 and v["value"] == 71.5 for v in values), values
        assert master_word(master_binary, second.line_port, WORD_TEMP1) == after
        assert second.stop() == 0
        print("image test passed: %s" % image)
    finally:
        for c in containers:
            c.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
