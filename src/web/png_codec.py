"""Reads and writes the plain PNG files of the product artwork (python3 standard library only).

Only what the artwork needs: 8-bit RGB (colour type 2) and RGBA (colour type 6), not
interlaced. Anything else is refused with ValueError, so that a change in the renderer's
output stops the build instead of slipping a different image into the program.

As a command: python3 png_codec.py IN OUT --size WxH
re-encodes an RGBA rendering compactly and checks that it has exactly that size.
"""

import argparse
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGB = 2
RGBA = 6
CHANNELS = {RGB: 3, RGBA: 4}


class Image:
    """Pixels as one byte string of rows, top to bottom, without filter bytes."""

    def __init__(self, width, height, colour_type, pixels):
        self.width = width
        self.height = height
        self.colour_type = colour_type
        self.pixels = pixels

    @property
    def stride(self):
        return self.width * CHANNELS[self.colour_type]


def read_chunks(data):
    """The file's chunks as (type, body) pairs, in order; checks signature, lengths and CRCs."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    chunks = []
    pos = len(SIGNATURE)
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("truncated chunk header")
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        end = pos + 8 + length
        if end + 4 > len(data):
            raise ValueError("truncated chunk %r" % kind)
        body = data[pos + 8:end]
        (crc,) = struct.unpack(">I", data[end:end + 4])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        chunks.append((kind.decode("latin-1"), body))
        pos = end + 4
        if kind == b"IEND":
            break
    if not chunks or chunks[0][0] != "IHDR" or chunks[-1][0] != "IEND":
        raise ValueError("PNG must start with IHDR and end with IEND")
    return chunks


def read_png(data):
    chunks = read_chunks(data)
    width, height, depth, colour_type, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if depth != 8 or colour_type not in CHANNELS or compression or filtering or interlace:
        raise ValueError("only 8-bit, non-interlaced RGB or RGBA is supported "
                         "(depth %d, colour type %d, interlace %d)" % (depth, colour_type, interlace))
    if width == 0 or height == 0:
        raise ValueError("empty image")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == "IDAT"))
    image = Image(width, height, colour_type, b"")
    stride = image.stride
    if len(raw) != height * (stride + 1):
        raise ValueError("image data has %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    bpp = CHANNELS[colour_type]
    rows = []
    prior = bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        rows.append(_unfilter(raw[start], bytearray(raw[start + 1:start + 1 + stride]), prior, bpp))
        prior = rows[-1]
    image.pixels = b"".join(rows)
    return image


def write_png(image, idat_count=1):
    """Encodes the image as small as plain zlib allows, its data split over idat_count IDAT chunks."""
    stream = _smallest_stream(image)
    if idat_count < 1 or len(stream) < idat_count:
        raise ValueError("cannot split %d bytes into %d IDAT chunks" % (len(stream), idat_count))
    header = struct.pack(">IIBBBBB", image.width, image.height, 8, image.colour_type, 0, 0, 0)
    out = [SIGNATURE, _chunk(b"IHDR", header)]
    step = -(-len(stream) // idat_count)
    for i in range(idat_count):
        out.append(_chunk(b"IDAT", stream[i * step:(i + 1) * step]))
    out.append(_chunk(b"IEND", b""))
    return b"".join(out)


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(kind, line, prior, bpp):
    n = len(line)
    if kind == 0:
        pass
    elif kind == 1:
        for i in range(bpp, n):
            line[i] = (line[i] + line[i - bpp]) & 0xFF
    elif kind == 2:
        for i in range(n):
            line[i] = (line[i] + prior[i]) & 0xFF
    elif kind == 3:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + ((left + prior[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            upper_left = prior[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + _paeth(left, prior[i], upper_left)) & 0xFF
    else:
        raise ValueError("unknown filter type %d" % kind)
    return bytes(line)


def _filter(kind, line, prior, bpp):
    n = len(line)
    if kind == 0:
        return line
    if kind == 1:
        return bytes((line[i] - (line[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(n))
    if kind == 2:
        return bytes((line[i] - prior[i]) & 0xFF for i in range(n))
    if kind == 4:
        return bytes((line[i] - _paeth(line[i - bpp] if i >= bpp else 0, prior[i],
                                       prior[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(n))
    raise ValueError("unsupported filter type %d" % kind)


def _smallest_stream(image):
    """Tries each filter for the whole image and a per-row choice; keeps the smallest result.

    Flat artwork with long transparent runs often packs best unfiltered, gradients with a
    filter: trying is cheaper than guessing.
    """
    stride, bpp = image.stride, CHANNELS[image.colour_type]
    kinds = (0, 1, 2, 4)
    filtered = []
    prior = bytes(stride)
    for y in range(image.height):
        line = image.pixels[y * stride:(y + 1) * stride]
        filtered.append([_filter(kind, line, prior, bpp) for kind in kinds])
        prior = line

    def cost(row):
        return sum(v if v < 128 else 256 - v for v in row)

    choices = [[i] * image.height for i in range(len(kinds))]
    choices.append([min(range(len(kinds)), key=lambda i: cost(rows[i])) for rows in filtered])
    best = None
    for choice in choices:
        raw = b"".join(bytes([kinds[i]]) + rows[i] for i, rows in zip(choice, filtered))
        stream = zlib.compress(raw, 9)
        if best is None or len(stream) < len(best):
            best = stream
    return best


def main(argv):
    parser = argparse.ArgumentParser(description="re-encode an RGBA PNG compactly, checking its size")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--size", required=True, help="expected WIDTHxHEIGHT")
    args = parser.parse_args(argv)
    width, height = (int(v) for v in args.size.split("x"))
    with open(args.input, "rb") as f:
        image = read_png(f.read())
    if image.colour_type != RGBA or (image.width, image.height) != (width, height):
        sys.exit("%s: expected a %dx%d RGBA image, got %dx%d colour type %d"
                 % (args.input, width, height, image.width, image.height, image.colour_type))
    with open(args.output, "wb") as f:
        f.write(write_png(image))


if __name__ == "__main__":
    main(sys.argv[1:])
