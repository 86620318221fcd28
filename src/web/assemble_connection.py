"""Assembles the connection page into one self-contained document, as the splash page is.

python3 assemble_connection.py --sources DIR --image NAME=PNG ... --html OUT.html --cpp OUT.cpp

connection.html names the shared page_base.css, connection.css, connection.js and its image
as sibling files; the result inlines them all, the two style sheets in one <style>, and
loads nothing. It keeps the placeholder __LARKSPAN_CONNECTION__
exactly once, in its script, where the program puts the page's texts and its retry.
"""

import argparse
import pathlib
import sys

import assemble_splash
import cpp_embed

PLACEHOLDER = "__LARKSPAN_CONNECTION__"


def assemble(html, base_css, css, js, images):
    page = assemble_splash.inline_page("connection", html, base_css, css, js, images)
    if page.count(PLACEHOLDER) != 1:
        raise assemble_splash.AssemblyError("the page must hold %s exactly once" % PLACEHOLDER)
    # Nothing may make a request of its own: no remote or relative reference is left.
    for attribute in ('src="http', "src='http", 'href="', "url("):
        if attribute in page.replace('href="data:', ""):
            raise assemble_splash.AssemblyError("the page must load nothing (%s)" % attribute)
    return assemble_splash.with_generated_note(page, "assemble_connection.py")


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
