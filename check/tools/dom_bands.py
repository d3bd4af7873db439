# Loads an HTML report in headless Chromium (found on PATH, or named by
# TAGSTAMP_CHROMIUM), takes the page as the browser made it (--dump-dom),
# and prints the text of each field band, in order: what a reader of the
# page sees of each field's label, start and length.
#   python3 dom_bands.py REPORT.html
import html.parser
import sys

import headless


class Bands(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.bands = []
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        if self.depth > 0:
            self.depth += 1
        elif tag == "div" and "field" in dict(attrs).get("class", "").split():
            self.depth = 1
            self.bands.append("")

    def handle_endtag(self, tag):
        if self.depth > 0:
            self.depth -= 1

    def handle_data(self, data):
        if self.depth > 0:
            self.bands[-1] += data


dom = headless.run(sys.argv[1], "--dump-dom").decode("utf-8")
parser = Bands()
parser.feed(dom)
for band in parser.bands:
    print(band)
