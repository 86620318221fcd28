#!/usr/bin/env python3
"""Holds every #include "..." of src/ to the layers table of docs/ARCHITECTURE.md.

The table (the first one under "## Layers") is the one truth: each row names a layer,
its folders (in backquotes) and the layers it may include ("may include", comma
separated; "nothing" for none). A layer may always include itself. A file belongs to
the layer of the longest folder that holds it. An include without a folder names a
file of the including file's own folder or one the build generates, and is skipped.

usage: scripts/check_layers.py [ROOT]   (default: the checkout); prints one line per
include that goes against the table and ends with 1 when there is one.
"""

import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cpp", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)


class TableError(Exception):
    pass


def read_layers(document):
    """The layers table of `document` (markdown text): {layer: (folders, allowed)}."""
    section = re.search(r"^## Layers\s*$(.*?)(?=^## |\Z)", document, re.MULTILINE | re.DOTALL)
    if not section:
        raise TableError('no "## Layers" section')
    rows = [line.strip() for line in section.group(1).splitlines() if line.strip().startswith("|")]
    if len(rows) < 3:
        raise TableError("no layers table under \"## Layers\"")

    def cells(row):
        return [cell.strip() for cell in row.strip("|").split("|")]

    header = [cell.lower() for cell in cells(rows[0])]
    try:
        name_at, folders_at, allowed_at = header.index("layer"), header.index("folders"), header.index("may include")
    except ValueError:
        raise TableError('the layers table needs the columns "layer", "folders" and "may include"') from None
    layers = {}
    for row in rows[2:]:
        row_cells = cells(row)
        if len(row_cells) != len(header):
            raise TableError("a row of the layers table has %d cells, not %d: %s" % (len(row_cells), len(header), row))
        name = row_cells[name_at]
        folders = [folder.rstrip("/") + "/" for folder in re.findall(r"`([^`]+)`", row_cells[folders_at])]
        if not folders:
            raise TableError("the layer %s names no folder" % name)
        allowed_text = row_cells[allowed_at]
        allowed = set() if allowed_text in ("nothing", "") else {a.strip() for a in allowed_text.split(",")}
        layers[name] = (folders, allowed | {name})
    for name, (_, allowed) in layers.items():
        unknown = allowed - layers.keys()
        if unknown:
            raise TableError("the layer %s may include a layer the table does not name: %s" % (name, ", ".join(sorted(unknown))))
    return layers


def layer_of(path, layers):
    """The layer of `path` (relative to the checkout, "src/..."); None outside every layer."""
    best, best_length = None, -1
    for name, (folders, _) in layers.items():
        for folder in folders:
            if path.startswith(folder) and len(folder) > best_length:
                best, best_length = name, len(folder)
    return best


def findings(root, layers):
    """Every include of src/ that goes against `layers`, one line each, in file order."""
    found = []
    for folder, _, names in sorted(os.walk(os.path.join(root, "src"))):
        for file_name in sorted(names):
            if not file_name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.relpath(os.path.join(folder, file_name), root).replace(os.sep, "/")
            own = layer_of(path, layers)
            with open(os.path.join(root, path), encoding="utf-8") as source:
                text = source.read()
            if own is None:
                found.append("%s: in no layer of the table" % path)
                continue
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                if "/" not in included:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                theirs = layer_of("src/" + included, layers)
                if theirs is None:
                    found.append('%s:%d: "%s" is in no layer of the table' % (path, line, included))
                elif theirs not in layers[own][1]:
                    found.append('%s:%d: %s includes %s ("%s")' % (path, line, own, theirs, included))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8") as document:
        try:
            layers = read_layers(document.read())
        except TableError as error:
            print("layers: docs/ARCHITECTURE.md: %s" % error, file=sys.stderr)
            return 1
    found = findings(root, layers)
    for line in found:
        print("layers: " + line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
