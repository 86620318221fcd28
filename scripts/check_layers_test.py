#!/usr/bin/env python3
"""The layer check against a small table and a tree of one-line sources."""

import os
import tempfile
import unittest

import check_layers

TABLE = """# Map

## Layers

| layer | folders | may include | what it is |
|---|---|---|---|
| launch | `src/main/` | core | the top |
| shells | `src/webview/gtk/` | core | an engine, inside the core's folder |
| platform | `src/linux/` | core | the desktop |
| core | `src/webview/`, `src/base/` | nothing | the bottom |

## Threads

| layer | folders | may include |
|---|---|---|
| not | `src/anything/` | read |
"""


class LayersTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                    source.write(text)
            return check_layers.findings(root, check_layers.read_layers(TABLE))

    def test_includes_against_the_table(self):
        cases = [
            # (the fault a row would catch, file, its text, the findings)
            ("a downward include flagged", "src/main/a.cpp", '#include "base/x.h"\n', []),
            ("a layer's own headers flagged", "src/linux/a.cpp", '#include "linux/b.h"\n', []),
            ("an upward include let through", "src/linux/a.h", '\n#include <string>\n#include "main/desktop.h"\n',
             ['src/linux/a.h:3: platform includes launch ("main/desktop.h")']),
            ("a sideways include let through", "src/main/a.cpp", '#include "linux/b.h"\n',
             ['src/main/a.cpp:1: launch includes platform ("linux/b.h")']),
            ("the shorter folder taken for the file", "src/webview/gtk/w.cpp", '#include "linux/b.h"\n',
             ['src/webview/gtk/w.cpp:1: shells includes platform ("linux/b.h")']),
            ("the shorter folder taken for the include", "src/webview/w.cpp", '#include "webview/gtk/g.h"\n',
             ['src/webview/w.cpp:1: core includes shells ("webview/gtk/g.h")']),
            ("an unplaced folder let through", "src/base/a.cpp", '#include "ports/desktop.h"\n',
             ['src/base/a.cpp:1: "ports/desktop.h" is in no layer of the table']),
            ("a file outside every layer let through", "src/new/a.cpp", '#include "base/x.h"\n',
             ["src/new/a.cpp: in no layer of the table"]),
            ("a generated or own-folder include flagged", "src/base/a.cpp", '#include "table.inc"\n', []),
            ("angle brackets read as the project's", "src/base/a.cpp", "#include <main/x.h>\n", []),
            ("a file that is no source read", "src/base/make.py", '#include "main/x.h"\n', []),
        ]
        for fault, path, text, expected in cases:
            with self.subTest(fault):
                self.assertEqual(self.check({path: text}), expected)

    def test_the_table_is_read_from_its_section_only(self):
        layers = check_layers.read_layers(TABLE)
        self.assertEqual(sorted(layers), ["core", "launch", "platform", "shells"])
        self.assertEqual(layers["core"], (["src/webview/", "src/base/"], {"core"}))
        self.assertEqual(layers["launch"][1], {"launch", "core"})

    def test_a_table_that_cannot_be_read_is_an_error(self):
        cases = [
            ("no section", "# Map\n"),
            ("no column for what a layer may include", "## Layers\n\n| layer | folders |\n|---|---|\n| a | `src/a/` |\n"),
            ("a layer named nowhere",
             "## Layers\n\n| layer | folders | may include |\n|---|---|---|\n| a | `src/a/` | b |\n"),
            ("a layer without a folder", "## Layers\n\n| layer | folders | may include |\n|---|---|---|\n| a | none | nothing |\n"),
        ]
        for fault, document in cases:
            with self.subTest(fault):
                with self.assertRaises(check_layers.TableError):
                    check_layers.read_layers(document)


if __name__ == "__main__":
    unittest.main()
