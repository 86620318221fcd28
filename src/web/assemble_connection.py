"""Assembles the connection page into one self-contained document, as the splash page is.

python3 assemble_connection.py --sources DIR --image NAME=PNG ... --html OUT.html --cpp OUT.cpp

connection.html names the shared page_base.css, connection.css, connection.js and its image
as sibling files; the result inlines them all, the two style sheets in one <style>, and
loads nothing. It keeps the placeholder __LARKSPAN_CONNECTION__
exactly once, in its JSON data block, where the program puts the page's texts and its
retry; its Content-Security-Policy allows its own script and style by hash, data: images
and no request.
"""

import argparse
import base64
import pathlib
import sys

import assemble_splash
import cpp_embed

PLACEHOLDER = "__LARKSPAN_CONNECTION__"
SCRIPT_TAG = '<script src="connection.js"></script>'


def assemble(html, base_css, css, js, images):
    if not html.startswith(assemble_splash.DOCTYPE):
        raise assemble_splash.AssemblyError("connection.html must begin with " + assemble_splash.DOCTYPE.strip())
    if "</script" in js.lower() or "<!--" in js:
        raise assemble_splash.AssemblyError("connection.js must not contain </script or <!--")
    page = assemble_splash.inline_style_sheets(html, "connection.css", base_css, css)
    page = assemble_splash.replace_once(page, SCRIPT_TAG, "<script>\n" + js + "</script>", "its script")
    for name, png in images.items():
        uri = "data:image/png;base64," + base64.b64encode(png).decode("ascii")
        page = assemble_splash.replace_once(page, 'src="%s"' % name, 'src="%s"' % uri, "the image " + name)
    if page.count(PLACEHOLDER) != 1:
        raise assemble_splash.AssemblyError("the page must hold %s exactly once" % PLACEHOLDER)
    # Nothing may make a request of its own: no remote or relative reference is left.
    for attribute in ('src="http', "src='http", 'href="', "url("):
        if attribute in page.replace('href="data:', ""):
            raise assemble_splash.AssemblyError("the page must load nothing (%s)" % attribute)
    page = assemble_splash.add_security_policy(page)
    note = "<!-- %s -->\n" % (cpp_embed.GENERATED_NOTE % "assemble_connection.py")
    return assemble_splash.DOCTYPE + note + page[len(assemble_splash.DOCTYPE):]


def main(argv):
    parser = argparse.ArgumentParser(description="assemble the connection page")
    parser.add_argument("--sources", required=True, type=pathlib.Path)
    parser.add_argument("--image", action="append", default=[], type=assemble_splash.parse_image)
    parser.add_argument("--html", required=True, type=pathlib.Path)
    parser.add_argument("--cpp", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    read = assemble_splash.read_text
    try:
        page = assemble(read(args.sources / "connection.html"), read(args.sources / assemble_splash.BASE_SHEET),
                        read(args.sources / "connection.css"),
                        read(args.sources / "connection.js"),
                        {name: path.read_bytes() for name, path in args.image})
    except (assemble_splash.AssemblyError, OSError, UnicodeDecodeError) as error:
        sys.exit("assemble_connection.py: %s" % error)
    data = page.encode("utf-8")
    args.html.write_bytes(data)
    args.cpp.write_bytes(cpp_embed.cpp_source(data, "web/connection_page.h", "connectionPageTemplate",
                                              "assemble_connection.py").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
