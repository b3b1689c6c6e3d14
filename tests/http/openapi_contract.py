#!/usr/bin/env python3
"""The OpenAPI document against the router and the running program.

    openapi_contract.py QVS_SIM ROUTE_LIST OPENAPI_JSON

Checks the document (with openapi-spec-validator where it is installed; always its component schemas
with jsonschema and its own structure), that every route the router lists has an operation with an
operationId and a description (and a HEAD beside every GET), and then sends every route its requests
and checks each answer's status, content type, headers and body against the document.
"""

import copy
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile

import jsonschema

import headless_sim

TOKEN = "contract-token"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_FILE = open(os.path.join(ROOT, "examples", "softwood-schedule.toml"), "rb").read()
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def nullable_to_json_schema(node):
    """OpenAPI 3.0's nullable as JSON Schema's type list."""
    if isinstance(node, dict):
        node = {k: nullable_to_json_schema(v) for k, v in node.items()}
        if node.pop("nullable", False) and "type" in node:
            node["type"] = [node["type"], "null"]
        return node
    if isinstance(node, list):
        return [nullable_to_json_schema(v) for v in node]
    return node


def check_document(doc):
    try:
        from openapi_spec_validator import validate
    except ImportError:
        validate = None
    if validate:
        try:
            validate(doc)
        except Exception as e:  # the validator's own error types differ between its versions
            fail("openapi-spec-validator: %s" % str(e).splitlines()[0])
    for name, schema in doc["components"]["schemas"].items():
        try:
            jsonschema.Draft4Validator.check_schema(nullable_to_json_schema(schema))
        except jsonschema.SchemaError as e:
            fail("schema %s: %s" % (name, e.message))
    ids = set()
    for path, ops in doc["paths"].items():
        for method, op in ops.items():
            where = "%s %s" % (method.upper(), path)
            if not op.get("operationId"):
                fail(where + " has no operationId")
            elif op["operationId"] in ids:
                fail(where + " repeats operationId " + op["operationId"])
            ids.add(op.get("operationId"))
            if not op.get("description"):
                fail(where + " has no description")
            for p in [s[1:-1] for s in path.split("/") if s.startswith("{")]:
                if not any(x.get("name") == p and x.get("in") == "path" for x in op.get("parameters", [])):
                    fail(where + " does not describe its parameter " + p)
    if "license" not in doc["info"]:
        fail("info has no license")


def routes(route_list):
    out = subprocess.run([route_list], check=True, capture_output=True, text=True).stdout.split("\n")
    return [tuple(line.split(" ", 1)) for line in out if line]


def check_routes(doc, listed):
    listed_set = {(m.lower(), p) for m, p in listed}
    for method, path in sorted(listed_set):
        op = doc["paths"].get(path, {}).get(method)
        if op is None or not op.get("description"):
            fail("route %s %s has no description in the document" % (method.upper(), path))
        if method == "get" and "head" not in doc["paths"].get(path, {}):
            fail("route GET %s has no HEAD in the document" % path)
    for path, ops in doc["paths"].items():
        for method in ops:
            if method != "head" and (method, path) not in listed_set:
                fail("the document has %s %s, which the router does not" % (method.upper(), path))


# The requests sent, in order, as (route, path, body, status wanted). Every route needs at least one.
STEPS = [
    ("GET /status", "/status", None, 200),
    ("GET /modules", "/modules", None, 200),
    ("POST /modules", "/modules", {"address": 2, "type": 6}, 201),
    ("POST /modules", "/modules", {"address": 2, "type": 6}, 409),
    ("POST /modules", "/modules", {"address": 33, "type": 6}, 409),  # module 1's address byte
    ("POST /modules", "/modules", {"address": 3, "type": 9}, 422),
    ("POST /modules", "/modules", {"address": 3, "type": 6, "x": 1}, 400),
    ("POST /modules", "/modules", {"address": 3, "type": 6, "name": "x", "running": False}, 201),
    ("DELETE /modules/{addr}", "/modules/3", None, 200),
    ("DELETE /modules/{addr}", "/modules/2", None, 200),
    ("DELETE /modules/{addr}", "/modules/9", None, 404),
    ("DELETE /modules/{addr}", "/modules/1", None, 409),
    ("GET /modules/{addr}/values", "/modules/1/values", None, 200),
    ("GET /modules/{addr}/values", "/modules/9/values", None, 404),
    ("PUT /modules/{addr}/values/{panel}/{index}", "/modules/1/values/temp/1",
     {"value": 60.5, "state": "active", "ready": True}, 200),
    ("PUT /modules/{addr}/values/{panel}/{index}", "/modules/1/values/temp/1", {"value": 5000}, 422),
    ("PUT /modules/{addr}/values/{panel}/{index}", "/modules/1/values/nope/1", {}, 404),
    ("PUT /modules/{addr}/values/{panel}/{index}", "/modules/1/values/temp/1", "[", 400),
    ("GET /modules/{addr}/memory", "/modules/1/memory?from=65&count=6", None, 200),
    ("GET /modules/{addr}/memory", "/modules/1/memory?from=300", None, 422),
    ("PUT /modules/{addr}/memory/{index}", "/modules/1/memory/27", {"value": 4660}, 200),
    ("PUT /modules/{addr}/memory/{index}", "/modules/1/memory/27", {"value": 70000}, 422),
    ("GET /faults", "/faults", None, 200),
    ("PUT /faults", "/faults", {"enabled": False, "seed": 7, "rules": ["silent:p=0.1"]}, 200),
    ("PUT /faults", "/faults", {"rules": ["nonsense"]}, 422),
    ("PUT /faults", "/faults", {"rules": ["silent"], "rule_enabled": [True, True]}, 422),
    ("PUT /faults", "/faults", {"enabled": False, "counters": [1], "follow": True}, 400),
    ("GET /traffic", "/traffic?limit=5", None, 200),
    ("GET /traffic", "/traffic?limit=0", None, 422),
    ("GET /traffic/stream", "/traffic/stream?after=0", None, 200),
    ("GET /traffic/stream", "/traffic/stream?after=x", None, 422),
    ("POST /disconnect", "/disconnect", None, 200),
    ("POST /connect", "/connect", None, 200),
    ("GET /openapi.json", "/openapi.json", None, 200),
    ("GET /modules/{addr}/values.csv", "/modules/1/values.csv", None, 200),
    ("GET /modules/{addr}/values.csv", "/modules/9/values.csv", None, 404),
    ("PUT /modules/{addr}/values.csv", "/modules/1/values.csv", "CSV", 200),
    ("PUT /modules/{addr}/values.csv", "/modules/1/values.csv", "no,such\nrow", 422),
    ("GET /kiln", "/kiln", None, 200),
    ("POST /kiln/play", "/kiln/play", None, 409),
    ("POST /kiln/pause", "/kiln/pause", None, 409),
    ("POST /kiln/stop", "/kiln/stop", None, 409),
    ("PUT /kiln/run", "/kiln/run", "title = ", 422),
    ("PUT /kiln/run", "/kiln/run", RUN_FILE, 200),
    ("PUT /kiln/speed", "/kiln/speed", {"speed": 60}, 200),
    ("PUT /kiln/speed", "/kiln/speed", {"speed": 0}, 422),
    ("POST /kiln/play", "/kiln/play", None, 200),
    ("POST /kiln/pause", "/kiln/pause", None, 200),
    ("POST /kiln/stop", "/kiln/stop", None, 200),
]


class Client:
    def __init__(self, port):
        self.port = port

    def call(self, method, path, body=None, token=TOKEN, headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        h = dict(headers or {})
        if token:
            h["Authorization"] = "Bearer " + token
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        if body is not None:
            h.setdefault("Content-Type", "application/json")
        c.request(method, "/api/v1" + path, body=body, headers=h)
        r = c.getresponse()
        # An event stream lasts as long as the connection: its head is the answer checked.
        data = b"" if (r.getheader("Content-Type") or "").startswith("text/event-stream") else r.read()
        c.close()
        return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data


def check_answer(doc, method, route, status, headers, data, where):
    op = doc["paths"][route].get(method.lower())
    if op is None:
        return fail("%s: no %s operation" % (where, method))
    spec = op["responses"].get(str(status)) or op["responses"].get("default")
    if spec is None:
        return fail("%s: status %d is not described" % (where, status))
    if "$ref" in spec:
        spec = doc["components"]["responses"][spec["$ref"].split("/")[-1]]
    for name, h in spec.get("headers", {}).items():
        if h.get("required") and name.lower() not in headers:
            fail("%s: header %s is missing" % (where, name))
    if method == "HEAD":
        if data:
            fail("%s: HEAD answered with a body" % where)
        return
    content = spec.get("content")
    if not content:
        return
    ctype = headers.get("content-type", "").split(";")[0].strip()
    if ctype not in content:
        return fail("%s: content type %s, described: %s" % (where, ctype, ", ".join(content)))
    if ctype != "application/json":
        return
    schema = content[ctype].get("schema")
    if schema is None:
        return
    schema = nullable_to_json_schema(dict(copy.deepcopy(schema), components=doc["components"]))
    try:
        jsonschema.Draft4Validator(schema).validate(json.loads(data))
    except (ValueError, jsonschema.ValidationError) as e:
        fail("%s: body does not match the document: %s" % (where, getattr(e, "message", e)))


def request_schema(doc, method, route):
    body = doc["paths"][route][method.lower()].get("requestBody", {}).get("content", {}).get("application/json")
    if body is None:
        return None
    return nullable_to_json_schema(dict(copy.deepcopy(body["schema"]), components=doc["components"]))


def check_request(doc, method, route, body, status, where):
    """The document accepts a JSON body exactly when the server takes it: a 400 for a body the document
    describes, or a success for one it does not, is a disagreement."""
    schema = request_schema(doc, method, route)
    if schema is None or not isinstance(body, dict):
        return
    try:
        jsonschema.Draft4Validator(schema).validate(body)
        described = True
    except jsonschema.ValidationError:
        described = False
    if described and status == 400:
        fail("%s: the server refuses a body the document describes: %s" % (where, body))
    if not described and status in (200, 201):
        fail("%s: the server takes a body the document does not describe: %s" % (where, body))


def check_round_trips(api, doc):
    """What a GET returns goes back with PUT (or POST) as it is."""
    status, _, data = api.call("PUT", "/faults", {"enabled": False, "rules": ["silent:p=0.1", "delay:ms=5"],
                                                  "rule_enabled": [True, False]})
    if status != 200:
        return fail("PUT /faults with rule_enabled: %d %s" % (status, data[:200]))
    faults = json.loads(api.call("GET", "/faults")[2])
    status, _, data = api.call("PUT", "/faults", faults)
    check_request(doc, "PUT", "/faults", faults, status, "PUT /faults as GET gave it")
    if status != 200 or json.loads(data) != faults:
        fail("PUT /faults as GET gave it: %d %s" % (status, data[:200]))
    row = json.loads(api.call("GET", "/modules/1/values")[2])[0]
    path = "/modules/1/values/%s/%d" % (row["panel"], row["index"])
    status, _, data = api.call("PUT", path, row)
    check_request(doc, "PUT", "/modules/{addr}/values/{panel}/{index}", row, status, "PUT %s as GET gave it" % path)
    if status != 200 or json.loads(api.call("GET", "/modules/1/values")[2])[0] != row:
        fail("PUT %s as GET gave it: %d %s" % (path, status, data[:200]))
    status, _, data = api.call("POST", "/modules", {"address": 5, "type": 6})
    module = next(m for m in json.loads(api.call("GET", "/modules")[2]) if m["address"] == 5)
    api.call("DELETE", "/modules/5")
    status, _, data = api.call("POST", "/modules", module)
    check_request(doc, "POST", "/modules", module, status, "POST /modules as GET gave it")
    if status != 201:
        fail("POST /modules as GET /modules gave it: %d %s" % (status, data[:200]))
    api.call("DELETE", "/modules/5")
    api.call("PUT", "/faults", {"enabled": False, "rules": []})


def raw(port, head):
    """Sends a request head alone and returns the answer's status."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(head)
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return int(answer.split(b" ", 2)[1]), answer


def main():
    binary, route_list, document = sys.argv[1:4]
    doc = json.load(open(document))
    check_document(doc)
    listed = routes(route_list)
    check_routes(doc, listed)
    for method, path in listed:
        if not any(step[0] == "%s %s" % (method, path) for step in STEPS):
            fail("route %s %s has no sample request in this test" % (method, path))

    home = tempfile.mkdtemp(prefix="qvs-openapi-")
    link = os.path.join(home, "ttyQVS")
    port = headless_sim.free_port()
    sim = headless_sim.start(binary, ["-c", os.path.join(home, "sim.cli"), "--virtual-port", link, "--api", str(port)],
                             home, env={"QVS_API_TOKEN": TOKEN})
    try:
        api = Client(port)
        headless_sim.wait_until_serving(sim, port, link, 30, token=TOKEN)

        status, _, data = api.call("GET", "/status")
        if json.loads(data).get("port") != "pty:" + link:
            fail("/status names the port %r, not the one served" % json.loads(data).get("port"))
        csv = api.call("GET", "/modules/1/values.csv")[2]
        for key, path, body, wanted in STEPS:
            method, route = key.split(" ", 1)
            if body == "CSV":
                body = csv
            where = "%s %s" % (method, path)
            status, headers, data = api.call(method, path, body)
            if status != wanted:
                fail("%s: %d, expected %d (%s)" % (where, status, wanted, data[:200]))
            check_answer(doc, method, route, status, headers, data, where)
            check_request(doc, method, route, body, status, where)
            if method == "GET":
                head = api.call("HEAD", path)
                changing = route in ("/traffic", "/status", "/kiln", "/traffic/stream")  # their bodies change between calls
                if head[0] != status or (not changing and head[1].get("content-length") != str(len(data))):
                    fail("HEAD %s: %d, length %s; GET: %d, length %d" % (
                        path, head[0], head[1].get("content-length"), status, len(data)))
                check_answer(doc, "HEAD", route, *head, where="HEAD " + path)

        check_round_trips(api, doc)

        # What every route answers before its own rules: no token, a method the path does not take, and
        # a declared body over the path's limit.
        taken = {}
        for method, route in listed:
            taken.setdefault(route, set()).add(method)
        for method, route in listed:
            path = next(step[1] for step in STEPS if step[0] == "%s %s" % (method, route)).split("?")[0]
            status, headers, data = api.call(method, path, token=None)
            if status != 401:
                fail("%s %s without the token: %d" % (method, path, status))
            check_answer(doc, method, route, status, headers, data, "%s %s without the token" % (method, path))
            other = next(m for m in ("PATCH", "DELETE", "PUT", "POST") if m not in taken[route])
            status, headers, data = api.call(other, path)
            if status != 405:
                fail("%s %s: %d, expected 405" % (other, path, status))
            check_answer(doc, method, route, status, headers, data, "%s %s" % (other, path))
            limit = 1 << 20 if route in ("/kiln/run", "/modules/{addr}/values.csv") else 64 << 10
            status, answer = raw(port, ("%s /api/v1%s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
                                        "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                                        % (method, path, TOKEN, limit + 1)).encode())
            if status != 413:
                fail("%s %s with %d bytes declared: %d" % (method, path, limit + 1, status))
    finally:
        headless_sim.stop(sim)
    if failures:
        raise SystemExit("%d mismatches between the OpenAPI document and the server" % len(failures))
    print("the OpenAPI document matches %d routes" % len(listed))


if __name__ == "__main__":
    main()
