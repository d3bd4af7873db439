"""tagstamp-export on a Dask cluster.

read_messages() maps tagstamp-export over message files, and over exact
parts of the large ones (tagstamp-export --parts and --part, so that no
message is lost or read twice where a file is cut), on whatever cluster
dask.distributed is connected to (a LocalCluster, or a real scheduler's
address given to distributed.Client), and gives one dask DataFrame, one
partition a part, in the order of the files and their lines.

Its columns are those of the exporter's CSV: file, line (offset and
code_page when asked for), each field under its CSV name, body (a list of
the body lines) and separator. A field whose settings line declares a type
(a ";@" line) is that type: integers as pandas' nullable Int64, decimals
as decimal.Decimal, dates and times as datetime.date and datetime.time
(never as nanosecond timestamps, which stop in the year 2262), booleans as
pandas' nullable boolean, and a blank value as null; every other field is
text as written, never inferred, so that 00000000 keeps its zeros.

The workers run the exporter themselves, so it and every file must be
reachable from each of them under the names given.
"""

import datetime
import decimal
import json
import os
import subprocess

import dask
import dask.dataframe
import pandas

__all__ = ["read_messages", "ExportFailed"]


class ExportFailed(RuntimeError):
    """tagstamp-export ended with a status other than 0."""

    def __init__(self, command, status, said):
        super().__init__(
            "%s ended with status %d: %s" % (" ".join(command), status, said.strip())
        )
        self.command = command
        self.status = status
        self.said = said


def _run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise ExportFailed(command, done.returncode, done.stderr.decode("utf-8", "replace"))
    return done.stdout


def _options(settings, encoding, newline, keep_blanks, offset):
    options = ["-s", settings]
    if encoding:
        options += ["-e", encoding]
    if newline:
        options += ["--newline=" + newline]
    if keep_blanks:
        options.append("--keep-blanks")
    if offset:
        options.append("--offset")
    return options


# How a declared type's value, as the JSON Lines hold it, becomes Python's.
def _decimal(value):
    return None if value is None else decimal.Decimal(value)


def _date(value):
    return None if value is None else datetime.date.fromisoformat(value)


def _time(value):
    return None if value is None else datetime.time.fromisoformat(value)


_READ = {"number": _decimal, "date": _date, "time": _time}
_DTYPE = {"integer": "Int64", "boolean": "boolean"}


class _Layout:
    """The columns of the export, from tagstamp-export --schema=frictionless,
    which reads the settings file alone."""

    def __init__(self, exporter, options):
        schema = json.loads(_run([exporter, "--schema=frictionless"] + options))
        columns = schema["fields"]
        names = [column["name"] for column in columns]
        # The fields stand between the message's own columns.
        first = 2 + sum(name in ("offset", "code_page") for name in names[2:4])
        self.before = names[:first]
        self.fields = columns[first:-2]
        self.names = names

    def frame(self, lines):
        """The rows of these JSON Lines, typed, as a pandas DataFrame."""
        rows = {name: [] for name in self.names}
        for line in lines:
            message = json.loads(line)
            rows["file"].append(message["file"])
            rows["line"].append(message["line"])
            if "offset" in rows:
                rows["offset"].append(message["offset"])
            if "code_page" in rows:
                rows["code_page"].append(message["codePage"])
            # The fields in the order of the settings, as the CSV has them.
            for column, value in zip(self.fields, message["fields"].values()):
                read = _READ.get(column["type"])
                rows[column["name"]].append(read(value) if read else value)
            rows["body"].append(message["body"])
            rows["separator"].append(message["separator"])
        dtypes = {name: object for name in self.names}
        dtypes["line"] = "int64"
        if "offset" in dtypes:
            dtypes["offset"] = "int64"
        for column in self.fields:
            dtypes[column["name"]] = _DTYPE.get(column["type"], object)
        return pandas.DataFrame(
            {name: pandas.Series(rows[name], dtype=dtypes[name]) for name in self.names},
            columns=self.names,
        )


def _export(exporter, options, path, part=None, first_line=None):
    command = [exporter] + options
    if part is not None:
        command += ["--part=%d/%d" % part, "--first-line=%d" % first_line]
    return _run(command + ["--", path]).splitlines()


def _export_frame(layout, exporter, options, path, part=None, first_line=None):
    return layout.frame(_export(exporter, options, path, part, first_line))


def _parts(exporter, newline, path, count):
    command = [exporter, "--parts=%d" % count]
    if newline:
        command.append("--newline=" + newline)
    return json.loads(_run(command + ["--", path]))


def read_messages(
    paths,
    settings,
    exporter="tagstamp-export",
    part_bytes=64 * 1024 * 1024,
    encoding=None,
    newline=None,
    keep_blanks=False,
    offset=False,
):
    """The messages of the files `paths`, read with the settings file
    `settings`, as a dask DataFrame with one partition a part.

    A file of more than `part_bytes` is cut in exact parts of about that
    size, which --parts finds in one pass over the file on a worker; each
    part is then exported on its own, told its first line. `encoding`,
    `newline`, `keep_blanks` and `offset` are tagstamp-export's -e,
    --newline, --keep-blanks and --offset. An export that fails raises
    ExportFailed with what the exporter said, as a value that does not fit
    its type does: such a value is a problem of the data, to be mended or
    typed otherwise.
    """
    if isinstance(paths, str):
        paths = [paths]
    options = _options(settings, encoding, newline, keep_blanks, offset)
    layout = _Layout(exporter, options)
    large = [p for p in paths if os.stat(p).st_size > part_bytes]
    # Where the parts of the large files are, found on the cluster.
    found = dask.compute(
        *[
            dask.delayed(_parts)(
                exporter, newline, p, -(-os.stat(p).st_size // part_bytes)
            )
            for p in large
        ]
    )
    split = dict(zip(large, found))
    pieces = []
    for path in paths:
        if path not in split:
            pieces.append(
                dask.delayed(_export_frame)(layout, exporter, options, path)
            )
            continue
        parts = split[path]["parts"]
        for part in parts:
            # A part that holds nothing (after a byte 26 that ends the
            # data, or inside one long message) is not asked for.
            if part["start"] == part["end"]:
                continue
            pieces.append(
                dask.delayed(_export_frame)(
                    layout,
                    exporter,
                    options,
                    path,
                    (part["part"], len(parts)),
                    part["firstLine"],
                )
            )
    return dask.dataframe.from_delayed(pieces, meta=layout.frame([]), verify_meta=False)
