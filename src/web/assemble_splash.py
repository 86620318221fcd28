"""Assembles the splash page into one self-contained document (python3 standard library only).

python3 assemble_splash.py --sources DIR --image NAME=PNG ... --html OUT.html --cpp OUT.cpp

splash.html names its style sheets (page_base.css, which the connection page shares, then
splash.css), its script and its images as sibling files, so that each stays readable on its
own. The program needs one text that loads nothing from elsewhere, so the two style sheets go
into one <style> element, the script into an inline <script> and each image into a data: URI.
A Content-Security-Policy meta element then allows exactly that: the inline script and style
by their hashes, data: images, and requests to the origin alone (its warm-up). The result is
written as an .html file (for tests and benchmarks) and as a C++ source defining
larkspan::splashPageTemplate().
"""

import argparse
import base64
import hashlib
import pathlib
import re
import sys
import unicodedata

import cpp_embed

DOCTYPE = "<!DOCTYPE html>\n"
PLACEHOLDER = "__TESK_ORIGIN__"
PLACEHOLDER_COUNT = 2
BASE_SHEET = "page_base.css"
CHARSET = '<meta charset="utf-8">'
# The style element that the desktop init script adds to every document (its no-zoom
# rule, src/main/init_script.cpp): the shell's pages allow it by its hash too.
INIT_SCRIPT_STYLE = "html, body { touch-action: manipulation; }"
SCRIPT_TAG = '<script src="splash.js"></script>'


class AssemblyError(Exception):
    pass


def read_text(path):
    text = path.read_bytes().decode("utf-8")
    if not unicodedata.is_normalized("NFC", text):
        raise AssemblyError("%s is not in NFC form" % path)
    return text


def replace_once(text, marker, replacement, what):
    if text.count(marker) != 1:
        raise AssemblyError("splash.html must name %s exactly once as %s" % (what, marker))
    return text.replace(marker, replacement)


def inline_style_sheets(page, sheet, base_css, css):
    """The page with the links of the shared style sheet and then of its own, `sheet`,
    replaced by one <style> element that holds both in that order."""
    # Inlined text must not close its own element early.
    for name, text in ((BASE_SHEET, base_css), (sheet, css)):
        if "</style" in text.lower():
            raise AssemblyError("%s must not contain </style" % name)
    links = '<link rel="stylesheet" href="%s">\n<link rel="stylesheet" href="%s">' % (BASE_SHEET, sheet)
    return replace_once(page, links, "<style>\n" + base_css + "\n" + css + "</style>",
                        "the shared style sheet and then its own")


def hash_source(text):
    """A CSP source expression for one inline element's text, as the browser hashes it."""
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


def add_security_policy(page, connect_src=None):
    """The page with a Content-Security-Policy meta element first in its head, right after
    the character set: its inline scripts and styles (and the init script's style) by hash,
    data: images, requests to connect_src alone when given, nothing else. A <script> with
    a type is a data block, which never runs and needs no hash."""
    scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
    styles = re.findall(r"<style>(.*?)</style>", page, re.S)
    if not scripts or not styles:
        raise AssemblyError("the page must have an inline script and an inline style")
    for tag in re.findall(r"<script[^>]*>", page):
        if tag != "<script>" and 'type="application/json"' not in tag:
            raise AssemblyError("a script element must be inline or a JSON data block: " + tag)
    if re.search(r"<style[^>]+>|\sstyle=|\son[a-z]+=", page):
        raise AssemblyError("no style attribute, styled <style> or event handler attribute may be left")
    directives = [
        "default-src 'none'",
        "script-src " + " ".join(hash_source(text) for text in scripts),
        "style-src " + " ".join(hash_source(text) for text in styles + [INIT_SCRIPT_STYLE]),
        "img-src data:",
    ]
    if connect_src:
        directives.append("connect-src " + connect_src)
    directives += ["base-uri 'none'", "form-action 'none'"]
    meta = '<meta http-equiv="Content-Security-Policy" content="%s">' % "; ".join(directives)
    return replace_once(page, CHARSET, CHARSET + "\n" + meta, "its character set")


def assemble(html, base_css, css, js, images):
    """The page: html with the style sheets, the script and the images (name -> PNG bytes) inlined."""
    if not html.startswith(DOCTYPE):
        raise AssemblyError("splash.html must begin with the line " + DOCTYPE.strip())
    if "</script" in js.lower() or "<!--" in js:
        raise AssemblyError("splash.js must not contain </script or <!--")
    page = inline_style_sheets(html, "splash.css", base_css, css)
    page = replace_once(page, SCRIPT_TAG, "<script>\n" + js + "</script>", "its script")
    for name, png in images.items():
        uri = "data:image/png;base64," + base64.b64encode(png).decode("ascii")
        page = replace_once(page, 'src="%s"' % name, 'src="%s"' % uri, "the image " + name)
    page = add_security_policy(page, PLACEHOLDER)
    note = "<!-- %s -->\n" % (cpp_embed.GENERATED_NOTE % "assemble_splash.py")
    page = DOCTYPE + note + page[len(DOCTYPE):]
    if page.count(PLACEHOLDER) != PLACEHOLDER_COUNT:
        raise AssemblyError("the page must hold %s exactly %d times, not %d"
                            % (PLACEHOLDER, PLACEHOLDER_COUNT, page.count(PLACEHOLDER)))
    return page


def parse_image(spec):
    name, sep, path = spec.partition("=")
    if not sep or not name or not path:
        raise argparse.ArgumentTypeError("expected NAME=PATH, got %r" % spec)
    return name, pathlib.Path(path)


def main(argv):
    parser = argparse.ArgumentParser(description="assemble the splash page")
    parser.add_argument("--sources", required=True, type=pathlib.Path,
                        help="folder with splash.html, page_base.css, splash.css and splash.js")
    parser.add_argument("--image", action="append", default=[], type=parse_image,
                        help="NAME=PATH: inline PATH where splash.html says src=\"NAME\"")
    parser.add_argument("--html", required=True, type=pathlib.Path)
    parser.add_argument("--cpp", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    try:
        page = assemble(read_text(args.sources / "splash.html"),
                        read_text(args.sources / BASE_SHEET),
                        read_text(args.sources / "splash.css"),
                        read_text(args.sources / "splash.js"),
                        {name: path.read_bytes() for name, path in args.image})
    except (AssemblyError, OSError, UnicodeDecodeError) as error:
        sys.exit("assemble_splash.py: %s" % error)
    data = page.encode("utf-8")
    args.html.write_bytes(data)
    args.cpp.write_bytes(cpp_embed.cpp_source(data, "web/splash_page.h", "splashPageTemplate",
                                              "assemble_splash.py").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
