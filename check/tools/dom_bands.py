# Loads an HTML report in headless Chromium (found on PATH, or named by
# TAGSTAMP_CHROMIUM), takes the page as the browser made it (--dump-dom),
# and prints the text of each field band, in order: what a reader of the
# page sees of each field's label, start and length.
#   python3 dom_bands.py REPORT.html
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile


def chromium():
    named = os.environ.get("TAGSTAMP_CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("no chromium on PATH (or in TAGSTAMP_CHROMIUM)")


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


with tempfile.TemporaryDirectory() as profile:
    command = [
        chromium(), "--headless", "--disable-gpu", "--disable-quic",
        "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
        f"--user-data-dir={profile}", "--dump-dom",
        "file://" + os.path.abspath(sys.argv[1]),
    ]
    # Chromium will not start as root without its sandbox turned off; the
    # users of this script are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    dom = subprocess.run(command, check=True, capture_output=True,
                         timeout=120).stdout.decode("utf-8")
parser = Bands()
parser.feed(dom)
for band in parser.bands:
    print(band)
