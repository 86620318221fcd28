"""Checks the icon image's form and the flattening that makes it.

python3 make_icon_png_test.py BUILT_ICON.png

The PNG is read back here with a decoder of its own, not with png_codec, so that an encoder
fault that the codec's own reader would mirror still shows.
"""

import pathlib
import struct
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_icon_png  # noqa: E402  (found through the path set just above)

BUILT_ICON = None
BACKGROUND = bytes((0xFA, 0xF6, 0xEE))


def chunks_of(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    pos, found = 8, []
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        kind, body = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", png[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "CRC of %r" % kind
        found.append((kind, body))
        pos += 12 + length
    return found


def rgb_pixels(png):
    """The pixels of an 8-bit RGB PNG as one byte string of rows, by the PNG standard's filters."""
    chunks = chunks_of(png)
    width, height = struct.unpack(">II", chunks[0][1][:8])
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride, bpp = width * 3, 3
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                assert kind == 0, "filter type %d" % kind
        rows.append(bytes(line))
        prior = line
    return b"".join(rows)


def rendering(width, height, colour_type, pixel_at, interlace=0, depth=8):
    """A PNG as a renderer would write it: unfiltered rows, a text chunk besides the image."""
    channels = {2: 3, 6: 4}[colour_type]
    raw = b"".join(b"\0" + b"".join(pixel_at(x, y) for x in range(width)) for y in range(height))
    assert len(pixel_at(0, 0)) == channels

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))
            + chunk(b"tEXt", b"Software\0renderer")
            + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


class IconForm(unittest.TestCase):
    def assert_icon_form(self, png):
        chunks = chunks_of(png)
        self.assertEqual([kind for kind, _ in chunks], [b"IHDR", b"IDAT", b"IDAT", b"IEND"])
        # 256 x 256, 8 bits, RGB without alpha, deflate, standard filters, not interlaced.
        self.assertEqual(chunks[0][1], struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0))
        self.assertTrue(all(body for kind, body in chunks if kind == b"IDAT"), "an IDAT is empty")
        self.assertEqual(chunks[-1][1], b"")

    def test_built_icon_is_an_opaque_rgb_tile_in_four_chunks(self):
        png = BUILT_ICON.read_bytes()
        self.assert_icon_form(png)
        pixels = rgb_pixels(png)
        self.assertEqual(len(pixels), 256 * 256 * 3)
        for x, y in ((0, 0), (255, 0), (0, 255), (255, 255)):
            at = 3 * (256 * y + x)
            self.assertEqual(pixels[at:at + 3], BACKGROUND, "corner %d,%d" % (x, y))
        # The emblem is on it: a good part of the tile is not background.
        drawn = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != BACKGROUND)
        self.assertGreater(drawn, 256 * 256 // 10)

    def test_rgba_is_laid_over_the_off_white_background(self):
        cases = {  # RGBA in -> RGB out
            (0xFF, 0x00, 0x00, 0x00): BACKGROUND,            # transparent: colour ignored
            (0x10, 0x20, 0x30, 0xFF): bytes((0x10, 0x20, 0x30)),  # opaque: kept as it is
            (0x00, 0x00, 0x00, 51): bytes((200, 197, 190)),   # 20 % black, rounded to nearest
            (0xFF, 0xFF, 0xFF, 128): bytes((253, 251, 247)),
        }
        inputs = list(cases)

        def pixel_at(x, y):
            return bytes(inputs[(x + y) % len(inputs)])

        png = make_icon_png.make_icon(rendering(256, 256, 6, pixel_at))
        self.assert_icon_form(png)
        pixels = rgb_pixels(png)
        for y in (0, 1, 130, 255):
            for x in range(len(inputs)):
                at = 3 * (256 * y + x)
                self.assertEqual(pixels[at:at + 3], cases[inputs[(x + y) % len(inputs)]], "pixel %d,%d" % (x, y))

    def test_opaque_rgb_rendering_keeps_its_pixels(self):
        def pixel_at(x, y):
            return bytes((x, y, (x * y) & 0xFF))

        pixels = rgb_pixels(make_icon_png.make_icon(rendering(256, 256, 2, pixel_at)))
        self.assertEqual(pixels, b"".join(pixel_at(x, y) for y in range(256) for x in range(256)))

    def test_refuses_what_it_cannot_make_an_icon_of(self):
        rgba = lambda x, y: b"\0\0\0\xff"  # noqa: E731
        for name, png in {
            "too small": rendering(128, 128, 6, rgba),
            "not square": rendering(256, 255, 6, rgba),
            "interlaced": rendering(256, 256, 6, rgba, interlace=1),
            "not a PNG": b"GIF89a",
        }.items():
            with self.subTest(name), self.assertRaises(ValueError):
                make_icon_png.make_icon(png)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: make_icon_png_test.py BUILT_ICON.png")
    BUILT_ICON = pathlib.Path(sys.argv.pop(1))
    unittest.main()
