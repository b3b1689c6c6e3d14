#!/usr/bin/env python3
"""Every option that `qvs-sim --help` lists must also be described in the manual page and the README,
so that the three never drift apart when an option is added.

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
    for line in missing:
        print("FAIL: " + line)
    if missing:
        return 1
    print("--help, the man page and the README all describe: " + " ".join(sorted(options)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
