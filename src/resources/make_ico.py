"""Wraps the icon image in an ICO file of one PNG entry (python3 standard library only).

python3 make_ico.py ICON.png ICON.ico

windres turns the file into RT_ICON 1 (the PNG itself) and RT_GROUP_ICON 1 (the
directory: 6 bytes of header and one 14-byte entry). A width and height byte of 0
stand for 256.
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SIZE = 256


def make_ico(png):
    if png[:8] != PNG_SIGNATURE or png[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    width, height = struct.unpack(">II", png[16:24])
    if (width, height) != (SIZE, SIZE):
        raise ValueError("expected %dx%d, got %dx%d" % (SIZE, SIZE, width, height))
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), len(header) + 16)
    return header + entry + png


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: make_ico.py ICON.png ICON.ico")
    with open(argv[0], "rb") as f:
        png = f.read()
    try:
        ico = make_ico(png)
    except ValueError as error:
        sys.exit("%s: %s" % (argv[0], error))
    with open(argv[1], "wb") as f:
        f.write(ico)


if __name__ == "__main__":
    main(sys.argv[1:])
