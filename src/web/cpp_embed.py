"""Writes a C++ source that carries a file's bytes (python3 standard library only).

python3 cpp_embed.py --header web/window_icon.h --function windowIconPng IN OUT.cpp

The bytes become an array of numbers rather than a string literal: compilers limit the
length of literals, and no byte of the data can end or bend an array.
"""

import argparse
import sys

GENERATED_NOTE = "generated from src/web by %s — do not edit"


def cpp_source(data, header, function, tool):
    rows = []
    for start in range(0, len(data), 24):
        rows.append("    " + ",".join(str(b) for b in data[start:start + 24]) + ",")
    return "\n".join([
        "// " + GENERATED_NOTE % tool,
        '#include "%s"' % header,
        "",
        "namespace larkspan {",
        "namespace {",
        "",
        "constexpr unsigned char kData[%d] = {" % len(data),
        *rows,
        "};",
        "",
        "}  // namespace",
        "",
        "std::string_view %s() {" % function,
        "  return {reinterpret_cast<const char*>(kData), sizeof kData};",
        "}",
        "",
        "}  // namespace larkspan",
        "",
    ])


def main(argv):
    parser = argparse.ArgumentParser(description="embed a file's bytes in a C++ source")
    parser.add_argument("--header", required=True, help="the header that declares the function")
    parser.add_argument("--function", required=True, help="std::string_view larkspan::FUNCTION()")
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args(argv)
    with open(args.input, "rb") as f:
        data = f.read()
    if not data:
        sys.exit("%s: empty file" % args.input)
    with open(args.output, "wb") as f:
        f.write(cpp_source(data, args.header, args.function, "cpp_embed.py").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
