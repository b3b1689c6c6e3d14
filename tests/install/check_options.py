#!/usr/bin/env python3
"""Every option that `qvs-sim --help` lists must also be described in the manual page and the README,
in the same order, so that the three never drift apart when an option is added.

Usage: check_options.py <qvs-sim binary> <manual page source> <README>
"""
import re
import subprocess
import sys

OPTION = r"--?[A-Za-z][A-Za-z0-9-]*"


def help_options(help_text):
    """Options named in the usage line's brackets and in the first column of the option list."""
    options = set()
    for line in help_text.splitlines():
        if line.startswith("Usage:"):
            for bracket in re.findall(r"\[([^\]]*)\]", line):
                options.update(re.findall(r"(?<![\w<-])" + OPTION, bracket))
        elif re.match(r"^ {1,8}-", line):
            first_column = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
            options.update(re.findall(r"(?<![\w<-])" + OPTION, first_column))
    return options


def help_order(help_text):
    """Options in the order of the option list's first column."""
    order = []
    for line in help_text.splitlines():
        if re.match(r"^ {1,8}-", line):
            first_column = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
            for option in re.findall(r"(?<![\w<-])" + OPTION, first_column):
                if option not in order:
                    order.append(option)
    return order


def entry_heads(man_text, readme_text):
    """The man page's option entries (the line after each .TP under OPTIONS) and the README's option
    table rows (their first cell), each in document order."""
    options = man_text.split("\n.SH OPTIONS", 1)[1].split("\n.SH ", 1)[0]
    man_heads = [lines.split("\n", 1)[0] for lines in options.split("\n.TP\n")[1:]]
    section = readme_text.split("\n## Options", 1)[1].split("\n## ", 1)[0]
    readme_heads = [row.split("|")[1] for row in section.splitlines() if row.startswith("| `")]
    return man_heads, readme_heads


def out_of_order(order, heads):
    """Options whose entry comes before that of an option listed ahead of them."""
    def entry(option):
        return next((i for i, head in enumerate(heads) if mentions(head, option)), None)
    complaints, last = [], -1
    for option in order:
        at = entry(option)
        if at is None:
            continue
        if at < last:
            complaints.append(option)
        last = max(last, at)
    return complaints


def plain_roff(text):
    """The man page's words without roff escapes for dashes and fonts."""
    text = text.replace("\\-", "-")
    return re.sub(r"\\f(?:[BIRP]|\[[A-Z]*\])", "", text)


def mentions(text, option):
    return re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text) is not None


def main():
    binary, manpage, readme = sys.argv[1:4]
    help_text = subprocess.run([binary, "--help"], check=True, capture_output=True, text=True).stdout
    options = help_options(help_text)
    # A parser that finds nothing would pass every check below.
    if "--help" not in options:
        print("FAIL: could not read the options from --help:\n" + help_text)
        return 1

    with open(manpage, encoding="utf-8") as f:
        man_text = plain_roff(f.read())
    with open(readme, encoding="utf-8") as f:
        readme_text = f.read()

    missing = [f"{option} is not in the {where}"
               for option in sorted(options)
               for where, text in (("man page", man_text), ("README", readme_text))
               if not mentions(text, option)]
    order = help_order(help_text)
    man_heads, readme_heads = entry_heads(man_text, readme_text)
    for where, heads in (("man page", man_heads), ("README", readme_heads)):
        missing += [f"{option} comes out of --help's order in the {where}" for option in out_of_order(order, heads)]
    for line in missing:
        print("FAIL: " + line)
    if missing:
        return 1
    print("--help, the man page and the README all describe: " + " ".join(sorted(options)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
