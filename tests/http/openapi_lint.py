#!/usr/bin/env python3
"""The OpenAPI document through two independent linters: Spectral (its spectral:oas rules) and Redocly
(its recommended rules). Anything above an informational hint fails.

    openapi_lint.py OPENAPI_JSON

Each linter is looked for on the PATH and in QVS_LINT_TOOLS (a folder whose node_modules/.bin holds them,
as scripts/install-deps leaves it); a linter that is not there is skipped, and with neither the test ends
with 77, which CTest reports as skipped.
"""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77


def find(tool):
    found = shutil.which(tool)
    if found:
        return found
    folder = os.environ.get("QVS_LINT_TOOLS") or os.path.expanduser("~/.cache/qvs-sim/lint-tools")
    candidate = os.path.join(folder, "node_modules", ".bin", tool)
    return candidate if os.access(candidate, os.X_OK) else None


def spectral(tool, document):
    # Severities: 0 error, 1 warning, 2 info, 3 hint.
    run = subprocess.run([tool, "lint", "--quiet", "--format", "json", "--fail-severity", "error",
                          "--ruleset", os.path.join(HERE, "openapi-lint-rules.yaml"), document],
                         capture_output=True, text=True, timeout=300)
    try:
        findings = json.loads(run.stdout or "[]")
    except ValueError:
        return ["spectral did not run: %s %s" % (run.stdout[-500:], run.stderr[-500:])]
    return ["spectral %s at %s: %s" % (f.get("code"), ".".join(str(p) for p in f.get("path", [])), f.get("message"))
            for f in findings if f.get("severity", 0) <= 1]


def redocly(tool, document):
    run = subprocess.run([tool, "lint", "--format", "json", "--config", os.path.join(HERE, "redocly.yaml"), document],
                         capture_output=True, text=True, timeout=300, env=dict(os.environ, REDOCLY_TELEMETRY="off",
                                                                               REDOCLY_SUPPRESS_UPDATE_NOTICE="true"))
    try:
        report = json.loads(run.stdout)
    except ValueError:
        return ["redocly did not run: %s %s" % (run.stdout[-500:], run.stderr[-500:])]
    return ["redocly %s at %s: %s" % (p.get("ruleId"), ", ".join(l.get("pointer", "") for l in p.get("location", [])),
                                      p.get("message"))
            for p in report.get("problems", []) if p.get("severity") in ("error", "warn")]


def main():
    document = sys.argv[1]
    ran = 0
    problems = []
    for name, check in (("spectral", spectral), ("redocly", redocly)):
        tool = find(name)
        if tool is None:
            print("%s is not installed: skipped" % name)
            continue
        ran += 1
        problems += check(tool, document)
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        raise SystemExit("%d findings above info" % len(problems))
    if ran == 0:
        sys.exit(SKIPPED)
    print("the OpenAPI document passes %d linter(s)" % ran)


if __name__ == "__main__":
    main()
