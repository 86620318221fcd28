#!/usr/bin/env python3
"""Picks the splash's pictures out of a series of pictures of the shell's window.

Under a virtual display WebKitGTK paints the splash's first frame late and at no
fixed moment, so a picture taken at a fixed delay may show only the background.
Instead the window is pictured over and over from the start, and this script keeps
the first frame in which the splash is fully composed, as splash.css lays it out:
the Larkspan emblem (gold), the × (gold) and the TESK lock-up (white and light grey)
in one row, left to right, and the label centred under them in its full colour. The
label is the last element to fade in, so a frame with the label at full colour shows
the composition at rest; the stage's fade towards the hand-off dims it again.

  scripts/splash_frames.py FRAMES_FOLDER OUTPUT_FOLDER HANDOFF_SECONDS

FRAMES_FOLDER holds the window's pictures and a file `times` with a line
`NAME SECONDS` for each, in the order they were taken, the seconds counted from the
splash's warm-up request; HANDOFF_SECONDS is when the shell navigated to the web
application, on the same clock. Writes OUTPUT_FOLDER/splash.png (the first fully
composed frame) and OUTPUT_FOLDER/splash-sequence.png (frames about every 0.3 s
from the first paint to the hand-off, in one row, each with its time), and prints
what it chose. Exits 1 when no frame before the hand-off is fully composed.
"""

import os
import subprocess
import sys
import tempfile

# The splash is centred in the window and takes less than 300 x 200 pixels at any
# window size: a central crop holds all of it and keeps the pass quick.
CROP = (640, 400)
# What a frame of the sequence shows: the splash with its entry and exit movements.
TILE = (480, 270)
SEQUENCE_STEP = 0.3

BACKGROUND = (0x0B, 0x0E, 0x11)
LABEL = (0xB7, 0xBD, 0xC6)


def read_crop(path, size=CROP):
    """(width, height, RGB bytes) of the picture's central crop, through ImageMagick."""
    data = subprocess.run(
        ["convert", path, "-gravity", "center", "-crop", "%dx%d+0+0" % size, "+repage", "-depth", "8", "ppm:-"],
        capture_output=True, timeout=30, check=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("unexpected image format from convert for %s" % path)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def near(colour, tolerance):
    return lambda r, g, b: (abs(r - colour[0]) <= tolerance and abs(g - colour[1]) <= tolerance
                            and abs(b - colour[2]) <= tolerance)


is_background = near(BACKGROUND, 10)
is_black = near((0, 0, 0), 4)  # the window before the page's first paint
is_label = near(LABEL, 16)


def is_gold(r, g, b):
    # The emblem's golds run from #A97800 to #FCD86A; the × is #F0B90B.
    return r >= 150 and r - b >= 100 and 0.45 * r <= g <= 0.92 * r


def is_light(r, g, b):
    # The TESK tile and letters: white to #BCC2CB, nearly neutral.
    return min(r, g, b) >= 150 and max(r, g, b) - min(r, g, b) <= 40


def spans(values, gap):
    """(first, last) of each run of the sorted distinct values, runs closer than gap merged."""
    found = []
    for v in sorted(set(values)):
        if found and v - found[-1][1] <= gap:
            found[-1][1] = v
        else:
            found.append([v, v])
    return [tuple(s) for s in found]


def composition(path):
    """What a picture of the window shows of the splash: a dict with `painted` (the page
    has painted something), `composed` (everything in place) and `missing` (why not)."""
    width, height, pixels = read_crop(path)
    gold, light, label, ink_rows, shown = [], [], [], [], 0
    for y in range(height):
        row = y * width * 3
        for x in range(width):
            i = row + 3 * x
            r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
            if is_background(r, g, b) or is_black(r, g, b):
                continue
            shown += 1
            ink_rows.append(y)
            if is_gold(r, g, b):
                gold.append((x, y))
            elif is_light(r, g, b):
                light.append((x, y))
                if is_label(r, g, b):
                    label.append((x, y))
    found = {"painted": shown >= 50, "composed": False, "missing": ""}

    def missing(why):
        found["missing"] = why
        return found

    # The emblems' row: of the bands of rows with anything on them, the one with the
    # most gold and light pixels.
    bands = spans(ink_rows, 3)
    if not bands:
        return missing("nothing but the background")
    top, bottom = max(bands, key=lambda band: sum(1 for _, y in gold + light if band[0] <= y <= band[1]))
    lights = spans([x for x, y in light if top <= y <= bottom], 8)
    if not lights:
        return missing("no TESK lock-up")
    tesk = (lights[0][0], lights[-1][1])
    golds = [s for s in spans([x for x, y in gold if top <= y <= bottom], 4) if s[1] < tesk[0]]
    if len(golds) < 2:
        return missing("no Larkspan emblem and × left of the TESK lock-up")
    emblem, cross = golds[-2], golds[-1]
    if bottom - top < 40 or emblem[1] - emblem[0] < 2 * (cross[1] - cross[0]):
        return missing("the emblems are not at their size")

    under = [(x, y) for x, y in label if y > bottom]
    if len(under) < 20:
        return missing("no label in its full colour under the emblems")
    middle = (emblem[0] + tesk[1]) / 2
    label_middle = (min(x for x, _ in under) + max(x for x, _ in under)) / 2
    if abs(label_middle - middle) > 20:
        return missing("the label is not centred under the emblems")
    found["composed"] = True
    return found


def sequence(frames, first_paint, handoff):
    """The frames nearest to every SEQUENCE_STEP seconds from first_paint to handoff."""
    chosen = []
    moment = first_paint
    while moment < handoff:
        nearest = min((f for f in frames if f[1] < handoff), key=lambda f: abs(f[1] - moment))
        if abs(nearest[1] - moment) < SEQUENCE_STEP / 2 and nearest not in chosen:
            chosen.append(nearest)
        moment += SEQUENCE_STEP
    return chosen


def pictures(frames, output, handoff):
    """Writes splash.png and splash-sequence.png in output from frames, a list of
    (path, seconds since the warm-up request) in the order taken. Returns a dict of what
    was chosen: `splash` (path, seconds) or None, `sequence` [(path, seconds)...] and
    `frames` {path: composition}."""
    before = [f for f in frames if f[1] < handoff]
    seen = {path: composition(path) for path, _ in before}
    chosen = {"splash": None, "sequence": [], "frames": seen}
    composed = [f for f in before if seen[f[0]]["composed"]]
    painted = [f for f in before if seen[f[0]]["painted"]]
    os.makedirs(output, exist_ok=True)
    if composed:
        chosen["splash"] = composed[0]
        subprocess.run(["convert", composed[0][0], os.path.join(output, "splash.png")], timeout=30, check=True)
    if painted:
        chosen["sequence"] = sequence(before, painted[0][1], handoff)
        with tempfile.TemporaryDirectory() as tiles:
            montage = ["montage"]
            for n, (path, seconds) in enumerate(chosen["sequence"]):
                tile = os.path.join(tiles, "%02d.png" % n)
                subprocess.run(["convert", path, "-gravity", "center", "-crop", "%dx%d+0+0" % TILE, "+repage", tile],
                               timeout=30, check=True)
                montage += ["-label", "%.1f s" % seconds, tile]
            subprocess.run(montage + ["-tile", "%dx1" % len(chosen["sequence"]), "-geometry", "+4+4",
                                      "-background", "#1E2329", "-fill", "#EAECEF", "-pointsize", "18", "-depth", "8",
                                      os.path.join(output, "splash-sequence.png")], timeout=60, check=True)
    return chosen


def main(argv):
    if argv[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    folder, output, handoff = argv[0], argv[1], float(argv[2])
    frames = []
    with open(os.path.join(folder, "times"), encoding="utf-8") as f:
        for line in f:
            name, seconds = line.split()
            frames.append((os.path.join(folder, name), float(seconds)))
    chosen = pictures(frames, output, handoff)
    if chosen["sequence"]:
        print("splash-sequence.png: %d frames, at %s s" % (
            len(chosen["sequence"]), ", ".join("%.2f" % seconds for _, seconds in chosen["sequence"])))
    if chosen["splash"] is None:
        print("splash.png: no frame before the hand-off at %.2f s is fully composed" % handoff, file=sys.stderr)
        return 1
    print("splash.png: the first fully composed frame, %.2f s after the warm-up request (hand-off at %.2f s)" % (
        chosen["splash"][1], handoff))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
