#!/usr/bin/env python3
"""Fails when the program's libraries hold a writable object at namespace scope that the list
beside this script does not name. A run's state belongs to the objects of that run: a global is
how several modules came to share what each should have had alone.

Run as: mutable_globals.py <allowed-list> <archive or object>...
"""
import re
import subprocess
import sys

# Writable sections; .data.rel.ro is read-only once relocated.
WRITABLE = re.compile(r"^\.(bss|data|tbss|tdata)(\.|$)")
NOT_STATE = re.compile(r"^(guard variable for |vtable for |typeinfo |VTT for |construction vtable |"
                       r"DW\.ref\.|\.hidden |__|_GLOBAL_|qt_meta|std::|QtPrivate::)")


def symbols(path):
    out = subprocess.run(["objdump", "-t", "-C", path], check=True, capture_output=True, text=True).stdout
    member = path
    for line in out.splitlines():
        if " file format " in line:
            member = line.split(":")[0]
        parts = line.split("\t")
        if len(parts) != 2:
            continue
        head, tail = parts
        fields = head.split()
        if len(fields) < 3 or "O" not in fields[1:-1]:
            continue
        section = fields[-1]
        if not WRITABLE.match(section) or section.startswith(".data.rel.ro"):
            continue
        name = tail.split(" ", 1)[1] if " " in tail else ""
        name = re.sub(r"\[abi:cxx11\]", "", name).strip()
        if not name or NOT_STATE.match(name):
            continue
        # A static inside a function (its name carries the function's parameter list) is not at
        # namespace scope, nor are Qt's generated meta-object tables.
        bare = name.replace("(anonymous namespace)", "")
        if re.search(r"\)(::| const::)", bare) or "staticMetaObject" in name or "qt_" in name:
            continue
        yield member, name


def main():
    allowed_file, *arguments = sys.argv[1:]
    # CMake hands a target's objects over as one ;-separated argument.
    paths = [p for argument in arguments for p in argument.split(";") if p]
    allowed = set()
    with open(allowed_file, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(line)
    found = {}
    for path in paths:
        for member, name in symbols(path):
            found.setdefault(name, member)
    new = sorted(n for n in found if n not in allowed)
    if new:
        print("Writable objects at namespace scope; make them members of the run's objects, or "
              "constants (constexpr, or const without a dynamic part):")
        for name in new:
            print(f"  {name}    ({found[name]})")
        return 1
    gone = sorted(allowed - set(found))
    if gone:
        print("No longer present, may leave the list: " + ", ".join(gone))
    print(f"{len(found)} namespace-scope writable objects, all of them listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
