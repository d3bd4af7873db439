# Reads a tagstamp-check HTML report with Python's html.parser and prints
# each field band (label, start, length), in order, then whether the page
# refers to anything outside itself; exits 1 when it does.
#   python3 read_report.py REPORT.html
import html.parser
import sys


class Report(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields = []
        self.outside = []

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag in ("script", "link", "iframe", "object", "embed", "img"):
            self.outside.append(tag)
        for name in ("src", "href", "action", "data"):
            if name in values and not values[name].startswith("#"):
                self.outside.append(f"{tag} {name}={values[name]}")
        if "style" in values and "url(" in values["style"]:
            self.outside.append(f"{tag} style url")
        if "field" in values.get("class", "").split():
            self.fields.append(
                (values["data-label"], values["data-start"], values["data-length"]))

    def handle_data(self, data):
        if "@import" in data or "url(" in data:
            self.outside.append("style url")


report = Report()
with open(sys.argv[1], encoding="utf-8") as page:
    report.feed(page.read())
for label, start, length in report.fields:
    print(label, start, length)
if report.outside:
    print("refers outside the file:", ", ".join(report.outside))
    sys.exit(1)
print("no reference outside the file")
