"""Assembles the connection page into one self-contained document, as the splash page is.

python3 assemble_connection.py --sources DIR --image NAME=PNG ... --html OUT.html --cpp OUT.cpp

connection.html names the shared page_base.css, connection.css, connection.js and its image
as sibling files; the result inlines them all, the two style sheets in one <style>, and
loads nothing. It keeps the placeholder __LARKSPAN_CONNECTION__
exactly once, in its JSON data block, where the program puts the page's texts and its
retry; its Content-Security-Policy allows its own script and style by hash, data: images
and no request.
"""

import sys

import assemble_splash

PLACEHOLDER = "__LARKSPAN_CONNECTION__"


def assemble(html, base_css, css, js, images):
    page = assemble_splash.inline_page("connection", html, base_css, css, js, images)
    if page.count(PLACEHOLDER) != 1:
        raise assemble_splash.AssemblyError("the page must hold %s exactly once" % PLACEHOLDER)
    # Nothing may make a request of its own: no remote or relative reference is left.
    for attribute in ('src="http', "src='http", 'href="', "url("):
        if attribute in page.replace('href="data:', ""):
            raise assemble_splash.AssemblyError("the page must load nothing (%s)" % attribute)
    return assemble_splash.with_generated_note(assemble_splash.add_security_policy(page), "assemble_connection.py")


if __name__ == "__main__":
    assemble_splash.run(sys.argv[1:], "connection", assemble, "web/connection_page.h", "connectionPageTemplate")
