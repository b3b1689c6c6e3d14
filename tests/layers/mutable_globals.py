#!/usr/bin/env python3
"""Fails when the program's libraries hold writable state at namespace scope, or in a function-local
static, that the list beside this script does not name. A run's state belongs to the objects of that
run: a global is how several modules came to share what each should have had alone, and a static
inside a function is a global by another name.

Reads ELF objects (Linux) and PE/COFF objects (the Windows build) alike.

Run as: mutable_globals.py [--objdump PROGRAM] <allowed-list> <archive or object>...
"""
import re
import subprocess
import sys

# ELF: writable sections; .data.rel.ro is read-only once relocated.
WRITABLE = re.compile(r"^\.(bss|data|tbss|tdata)(\.|$)")
# PE/COFF: .tls$ holds thread-local data; .rdata is read-only.
COFF_WRITABLE = re.compile(r"^\.(bss|data|tls)(\$|\.|$)")
NOT_STATE = re.compile(r"^(guard variable for |vtable for |typeinfo |VTT for |construction vtable |"
                       r"DW\.ref\.|\.hidden |__|_GLOBAL_|qt_meta|std::|QtPrivate::|\.)")
COFF_SYMBOL = re.compile(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x[0-9a-f]+\)\(ty\s+([0-9a-f]+)\)"
                         r"\(scl\s+(\d+)\) \(nx \d+\) 0x[0-9a-f]+ (.*)$")
SECTION_ROW = re.compile(r"^\s*(\d+)\s+(\S+)\s+[0-9a-f]+\s")


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def clean(name):
    return re.sub(r"\[abi:cxx11\]", "", name).strip()


def elf_symbols(objdump, path):
    out = subprocess.run([objdump, "-t", "-C", path], check=True, capture_output=True, text=True).stdout
    member = path
    for line in out.splitlines():
        if " file format " in line:
            member = line.split(":")[0]
        parts = line.split("\t")
        if len(parts) != 2:
            continue
        head, tail = parts
        fields = head.split()
        if len(fields) < 3:
            continue
        section = fields[-1]
        # Thread-local objects carry no object flag.
        if "O" not in fields[1:-1] and not section.startswith((".tdata", ".tbss")):
            continue
        if not WRITABLE.match(section) or section.startswith(".data.rel.ro"):
            continue
        name = tail.split(" ", 1)[1] if " " in tail else ""
        yield member, clean(name)


def coff_symbols(objdump, path):
    out = subprocess.run([objdump, "-h", "-t", path], check=True, capture_output=True, text=True).stdout
    member = path
    sections = {}
    found = []
    for line in out.splitlines():
        if " file format " in line:
            member = line.split(":")[0]
            sections = {}
            continue
        row = SECTION_ROW.match(line)
        if row:
            sections[int(row.group(1)) + 1] = row.group(2)
            continue
        symbol = COFF_SYMBOL.match(line)
        if not symbol:
            continue
        number, kind, storage, name = int(symbol.group(1)), symbol.group(2), symbol.group(3), symbol.group(4)
        # Data only (functions are type 0x20), external or static storage.
        if number <= 0 or int(kind, 16) & 0x30 or storage not in ("2", "3"):
            continue
        if not COFF_WRITABLE.match(sections.get(number, "")):
            continue
        # mingw keeps thread-local variables through emulated TLS: the control block names the variable.
        found.append((member, name[len("__emutls_v."):] if name.startswith("__emutls_v.") else name))
    names = demangle(sorted({name for _, name in found}))
    for member, name in found:
        yield member, clean(names.get(name, name))


def symbols(objdump, path):
    """(member, name, function-local) for every writable object that is state."""
    head = subprocess.run([objdump, "-f", path], check=True, capture_output=True, text=True).stdout
    reader = coff_symbols if re.search(r"file format (pe-|pei-|coff-)", head) else elf_symbols
    for member, name in reader(objdump, path):
        if not name or NOT_STATE.match(name):
            continue
        # Qt's generated meta-object tables are the framework's, not this program's state.
        if "staticMetaObject" in name or "qt_" in name:
            continue
        # A static inside a function: its name carries the function's parameter list.
        bare = name.replace("(anonymous namespace)", "")
        local = re.search(r"\)(::| const::)", bare) is not None
        yield member, name, local


def main():
    arguments = sys.argv[1:]
    objdump = "objdump"
    if arguments[:1] == ["--objdump"]:
        objdump, arguments = arguments[1], arguments[2:]
    allowed_file, *arguments = arguments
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
        for member, name, local in symbols(objdump, path):
            found.setdefault(name, (member, local))
    new = sorted(n for n in found if n not in allowed)
    if new:
        print("Writable objects at namespace scope or function-local statics; make them members of the "
              "run's objects, or constants (constexpr, or const without a dynamic part); a once-made "
              "immutable table may be listed, with its reason:")
        for name in new:
            member, local = found[name]
            print(f"  {name}    ({member}{', function-local static' if local else ''})")
        return 1
    # Another build (Windows, or fewer layers) holds only part of the list.
    print(f"{len(found)} writable objects, all of them listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
