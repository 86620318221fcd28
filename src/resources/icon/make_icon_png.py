"""Makes the program's icon image from the renderer's output (python3 standard library only).

python3 make_icon_png.py RENDERED.png ICON.png

RENDERED is the 256 x 256 rendering of larkspan_icon.svg, RGBA or (when the renderer
finds it opaque) RGB. Windows takes the icon as an opaque PNG: 8-bit RGB (colour type 2),
not interlaced, and of the chunks IHDR, two IDAT and IEND only. So every pixel is laid over
the tile's off-white #FAF6EE, the alpha channel is dropped, and the image is written afresh
without the renderer's extra chunks.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "web"))
import png_codec  # noqa: E402  (found through the path set just above)

SIZE = 256
BACKGROUND = (0xFA, 0xF6, 0xEE)


def flatten(image):
    """The RGBA image laid over the background, as an RGB image."""
    rgba = image.pixels
    out = bytearray(image.width * image.height * 3)
    for i in range(image.width * image.height):
        alpha = rgba[4 * i + 3]
        for c in range(3):
            out[3 * i + c] = (rgba[4 * i + c] * alpha + BACKGROUND[c] * (255 - alpha) + 127) // 255
    return png_codec.Image(image.width, image.height, png_codec.RGB, bytes(out))


def make_icon(rendered):
    image = png_codec.read_png(rendered)
    if (image.width, image.height) != (SIZE, SIZE):
        raise ValueError("expected a %dx%d rendering, got %dx%d"
                         % (SIZE, SIZE, image.width, image.height))
    if image.colour_type == png_codec.RGBA:
        image = flatten(image)
    return png_codec.write_png(image, idat_count=2)


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: make_icon_png.py RENDERED.png ICON.png")
    with open(argv[0], "rb") as f:
        rendered = f.read()
    try:
        icon = make_icon(rendered)
    except ValueError as error:
        sys.exit("%s: %s" % (argv[0], error))
    with open(argv[1], "wb") as f:
        f.write(icon)


if __name__ == "__main__":
    main(sys.argv[1:])
