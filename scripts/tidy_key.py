"""The key under which scripts/lint.sh remembers that clang-tidy found nothing in a file.

usage: scripts/tidy_key.py BUILD_DIR FILE ROOT SALT

The key is a hash of everything clang-tidy reads of the file: the file with every
header it includes and every macro they define (the compiler's preprocessed output
with its #define lines, -E -dD), the compile command, and SALT (the checks' settings
and clang-tidy's version, which the caller passes). The checkout's folder is taken out
of both, so that a clone elsewhere on the machine finds the same keys. Prints the key;
prints nothing and ends with 1 when the file cannot be preprocessed, which the caller
takes as a file to check.
"""

import hashlib
import json
import os
import shlex
import subprocess
import sys

# Flags that write files or name the output: dropped, so that preprocessing writes
# nothing into the build (a dependency file of ninja's among them).
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def preprocess_command(arguments):
    command = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in DROPPED_WITH_VALUE:
            skip = True
            continue
        if argument in DROPPED:
            continue
        command.append(argument)
    return command + ["-E", "-dD", "-o", "-"]


def main(build_dir, name, root, salt):
    path = os.path.join(root, name)
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if os.path.normpath(e["file"]) == path]
    if not entries:
        return 1
    entry = entries[0]
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    command = preprocess_command(arguments)
    result = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        return 1
    prefix = (root.rstrip("/") + "/").encode()
    digest = hashlib.sha256()
    digest.update(salt.encode() + b"\0")
    digest.update(" ".join(command).encode().replace(prefix, b"") + b"\0")
    digest.update(result.stdout.replace(prefix, b""))
    print(digest.hexdigest())
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] in (["--help"], ["-h"]):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
