"""The Dask module on a LocalCluster of a few worker processes, which run
the same code a real scheduler's workers run: many small files and one large
file, cut in exact parts, gathered, are row for row and type for type the
plain export of the same files by one tagstamp-export.

    /usr/bin/python3 python/tagstamp_dask_test.py EXPORTER

Exit status 0 when they agree, 1 when not, and 77 (which CTest takes as a
skip) when Dask is not installed, unless TAGSTAMP_REQUIRE_TOOLS asks for it.
"""

import datetime
import decimal
import os
import random
import subprocess
import sys
import tempfile

SEPARATOR = "-" * 37
SETTINGS = (
    "; a typed layout\r\n"
    "Sender,1,8,N\r\n"
    "Opened,10,8,N\r\n"
    ";@ date %Y%m%d\r\n"
    "Amount,19,8,N\r\n"
    ";@ decimal(8,2) implied\r\n"
    "Count,28,4,N\r\n"
    ";@ integer\r\n"
    "Urgent,33,1,N\r\n"
    ";@ boolean Y N\r\n"
    "Note,35,20,Y\r\n"
)


def message(draw):
    sender = "%08d" % draw.randrange(0, 10**6)
    opened = "2026%02d%02d" % (draw.randrange(1, 13), draw.randrange(1, 29))
    amount = "%08d" % draw.randrange(0, 10**8)
    count = "%4d" % draw.randrange(0, 10**4)
    urgent = draw.choice("YN ")
    note = "".join(draw.choice("abc, \"d") for _ in range(draw.randrange(0, 20)))
    record = "%s %s %s %s %s %s" % (sender, opened, amount, count, urgent, note)
    body = [
        "".join(draw.choice("xyz ,") for _ in range(draw.randrange(0, 60)))
        for _ in range(draw.randrange(0, 4))
    ]
    # Empty lines are dropped, wherever they stand.
    return "\r\n".join([record] + body + ["", SEPARATOR]) + "\r\n"


def write_files(directory, draw):
    paths = []
    for i in range(20):
        path = os.path.join(directory, "small%02d.txt" % i)
        with open(path, "w", newline="") as out:
            out.write("".join(message(draw) for _ in range(draw.randrange(0, 30))))
        paths.append(path)
    large = os.path.join(directory, "large.txt")
    with open(large, "w", newline="") as out:
        while out.tell() < 3 * 1024 * 1024:
            out.write(message(draw))
        # The last message has no separator.
        out.write("00000000 20260314 00000001    1 Y last\r\nbody\r\n")
    paths.insert(7, large)
    return paths, large


def main():
    exporter = sys.argv[1]
    try:
        import distributed
        import pandas.testing

        import tagstamp_dask
    except ImportError as missing:
        reason = "%s is not installed (scripts/install-test-tools installs it)" % (
            missing.name
        )
        print(reason)
        return 1 if os.environ.get("TAGSTAMP_REQUIRE_TOOLS") else 77

    with tempfile.TemporaryDirectory() as directory:
        settings = os.path.join(directory, "layout.ini")
        with open(settings, "w", newline="") as out:
            out.write(SETTINGS)
        paths, large = write_files(directory, random.Random(30))
        workers = os.path.join(directory, "workers")
        with distributed.LocalCluster(
            n_workers=3,
            threads_per_worker=1,
            processes=True,
            dashboard_address=None,
            local_directory=workers,
        ) as cluster, distributed.Client(cluster):
            frame = tagstamp_dask.read_messages(
                paths, settings, exporter=exporter, part_bytes=256 * 1024
            )
            parts = frame.npartitions
            got = frame.compute().reset_index(drop=True)

        layout = tagstamp_dask._Layout(exporter, ["-s", settings])
        plain = subprocess.run(
            [exporter, "-s", settings, "--"] + paths,
            stdout=subprocess.PIPE,
            check=True,
        ).stdout.splitlines()
        expected = layout.frame(plain)

    failures = []
    if parts <= len(paths):
        failures.append(
            "the large file was not cut in parts: %d partitions" % parts
        )
    try:
        pandas.testing.assert_frame_equal(got, expected)
    except AssertionError as differs:
        failures.append("the gathered rows differ from the plain export: %s" % differs)
    last = got[got["file"] == large].iloc[-1]
    if not (
        last["Sender"] == "00000000"
        and last["Opened"] == datetime.date(2026, 3, 14)
        and last["Amount"] == decimal.Decimal("0.01")
        and last["Count"] == 1
        and bool(last["Urgent"])
    ):
        failures.append("the types are not as declared: %r" % (last.to_dict(),))
    for failure in failures:
        print(failure)
    if not failures:
        print("%d rows in %d partitions, as the plain export" % (len(got), parts))
    return 1 if failures else 0


# The workers of the cluster import this file again: only the program that
# is run starts a cluster.
if __name__ == "__main__":
    sys.exit(main())
