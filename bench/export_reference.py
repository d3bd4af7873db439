#!/usr/bin/env python3
"""The exporter's job written in Python with the json and csv modules, for
the benchmark to time beside tagstamp-export (and to check that the two give
the same output). Same rules: settings lines, line ends, messages, fields.

    export_reference.py SETTINGS SOURCE jsonl|csv OUTPUT [ENCODING]

ENCODING is the sources' code page (utf-8 by default, cp437, ...), as the
exporter's -e; the settings file is UTF-8.
"""
import csv
import io
import json
import sys

SEPARATOR = b"-" * 37


def settings_fields(path):
    """The field definitions of a settings file, by the converter's rules."""
    fields = []
    with open(path, "rb") as settings:
        for line in lines_of(settings.read()):
            text = line.strip(b" ")
            if not text or text[:1] in (b";", b"["):
                continue
            parts = []
            rest = text
            for _ in range(3):
                comma = rest.find(b",")
                if comma < 1 or comma >= len(rest) - 1:
                    break
                parts.append(rest[:comma])
                rest = rest[comma + 1:]
            if len(parts) < 3 or b" " in rest:
                continue
            label, start, length = (part.strip(b" ") for part in parts)
            if label[:1] == b'"':
                label = label[1:]
            if label[-1:] == b'"':
                label = label[:-1]
            label = label.strip(b" ")
            if not (start + length).isdigit() or not start or not length:
                continue
            if int(start) < 1 or int(length) < 1 or not label:
                continue
            flag = rest.strip(b" ").upper()
            if flag not in (b"Y", b"N") or len(fields) == 50:
                continue
            fields.append((label.decode("utf-8"), int(start), int(length)))
    return fields


def lines_of(data):
    """The lines of the bytes: a CR ends a line (an LF right after it
    belongs to it) unless it comes right after an LF of the line; NUL is
    dropped; byte 26 ends the data."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    at = 0
    size = len(data)
    while at < size:
        line = bytearray()
        after_feed = False
        while at < size:
            byte = data[at]
            at += 1
            if byte == 13 and not after_feed:
                if at < size and data[at] == 10:
                    at += 1
                break
            after_feed = byte == 10
            if byte != 0:
                line.append(byte)
        else:
            yield bytes(line)
            return
        yield bytes(line)


def messages_of(data):
    """(line number, record, body lines, separator or None) for each
    message."""
    message = None
    for number, line in enumerate(lines_of(data), start=1):
        if not line:
            continue
        if message is None:
            message = (number, line, [], None)
            continue
        text = line.rstrip(b" ")
        if text[:37] == SEPARATOR:
            yield message[0], message[1], message[2], text
            message = None
        else:
            message[2].append(text)
    if message is not None:
        yield message


def main():
    settings_path, source_path, output_format, output_path = sys.argv[1:5]
    encoding = sys.argv[5] if len(sys.argv) > 5 else "utf-8"
    fields = settings_fields(settings_path)
    # A name meets one taken already without regard to the case of its ASCII
    # letters (bytes.upper() changes those alone), as DuckDB and SQLite take
    # names; CSV's own columns are taken from the start.
    def folded(name):
        return name.encode("utf-8").upper()

    taken = ({folded(name) for name in ("file", "line", "body", "separator")}
             if output_format == "csv" else set())
    names = []
    for label, _, _ in fields:
        name, n = label, 1
        while folded(name) in taken:
            n += 1
            name = "%s_%d" % (label, n)
        taken.add(folded(name))
        names.append(name)
    with open(source_path, "rb") as source:
        data = source.read()
    with open(output_path, "w", encoding="utf-8", newline="") as out:
        if output_format == "csv":
            writer = csv.writer(out, lineterminator="\r\n")
            writer.writerow(["file", "line"] + names + ["body", "separator"])
        for number, record, body, separator in messages_of(data):
            values = [
                record[start - 1:start - 1 + length].strip(b" ").decode(encoding)
                for _, start, length in fields
            ]
            body_text = [line.decode(encoding) for line in body]
            separator_text = (separator.decode(encoding)
                              if separator is not None else None)
            if output_format == "csv":
                writer.writerow([source_path, number] + values +
                                ["\n".join(body_text), separator_text or ""])
            else:
                out.write(json.dumps(
                    {"file": source_path, "line": number,
                     "fields": dict(zip(names, values)),
                     "record": record.decode(encoding), "body": body_text,
                     "separator": separator_text},
                    ensure_ascii=False, separators=(",", ":")))
                out.write("\n")


if __name__ == "__main__":
    main()
